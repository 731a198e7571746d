#pragma once

// libjpeg's errors as a jump back to the caller's setjmp, and its warnings
// kept off stderr: damaged frames are common from cameras and not worth a
// line each. Between the setjmp and a jump only plain C objects may live.

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <csetjmp>

namespace dunel::capture {

struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;

    // The manager to hand to libjpeg, its exits pointed back at this.
    jpeg_error_mgr *install()
    {
        jpeg_std_error(&manager);
        manager.error_exit = [](j_common_ptr info) {
            std::longjmp(reinterpret_cast<JpegErrorExit *>(info->err)->jump, 1);
        };
        manager.output_message = [](j_common_ptr) {};
        return &manager;
    }
};

} // namespace dunel::capture
