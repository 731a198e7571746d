#pragma once

// The program as dunel's start-up builds it, less the command line, for the
// benches that drive it: the error report and Form1 hosting the moving
// GStreamer test pattern, loaded and shown.

#include "classic/error_report.h"
#include "classic/main_window.h"
#include "classic/gst_video_cap.h"

#include <memory>

namespace dunel::bench {

struct BenchProgram {
    classic::ErrorReport errors;
    classic::GstVideoCap *cap = nullptr; // owned by form1
    std::unique_ptr<classic::MainWindow> form1;

    BenchProgram();
    // Closes Form1 and Form2, which the program's exit would take with it.
    ~BenchProgram();
    BenchProgram(const BenchProgram &) = delete;
    BenchProgram &operator=(const BenchProgram &) = delete;
};

// Runs a local event loop: QCoreApplication::quit() would first close every
// window, which stops the preview.
void runLoopFor(double seconds);

} // namespace dunel::bench
