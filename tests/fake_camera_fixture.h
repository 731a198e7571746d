#pragma once

#include "classic/error_report.h"
#include "classic/main_window.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"
#include "fake_video_cap.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <memory>

// The program's main window on the fake camera that records every call
// (fake_video_cap.h): Form1 loaded but not shown, an empty clipboard to
// start with, and no Form2 left behind for the next test.
class ProgramOnFakeCamera : public testing::Test {
protected:
    ProgramOnFakeCamera()
    {
        QGuiApplication::clipboard()->clear();
        auto cap = std::make_unique<FakeVideoCap>();
        fake = cap.get();
        form1 = std::make_unique<dunel::classic::MainWindow>(std::move(cap), errors);
        form1->load();
    }
    ~ProgramOnFakeCamera() override { delete dunel::classic::FrameWindow::existing(); }

    // One beat of Timer1, as if its interval had passed.
    void tick() { QMetaObject::invokeMethod(form1->Timer1, "timeout"); }

    dunel::classic::ErrorReport errors;
    FakeVideoCap *fake = nullptr; // owned by form1
    std::unique_ptr<dunel::classic::MainWindow> form1;
};
