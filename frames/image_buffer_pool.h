#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>

namespace dunel::capture {

class ImageBufferShelf;

// Pixel buffers for pictures made again and again at one size. A full-size
// frame is large (8 MB at 1080p); the C library hands blocks that large back
// to the system when they are freed, so each new one is paged in afresh:
// measured, 1.7 ms of a 5.4 ms 1080p JPEG decode. The pool keeps a few freed
// buffers for the next pictures instead.
//
// Its images may outlive the pool (the clipboard keeps one) and may be
// dropped on any thread; a buffer released after the pool is gone is freed.
class ImageBufferPool {
public:
    // Keeps at most `kept` free buffers, the most recently released.
    explicit ImageBufferPool(std::size_t kept = 2);
    ~ImageBufferPool();
    ImageBufferPool(const ImageBufferPool &) = delete;
    ImageBufferPool &operator=(const ImageBufferPool &) = delete;

    // A 32-bit RGB picture (QImage::Format_RGB32) of that size, its pixels
    // not set; its buffer comes back to the pool when the last copy of the
    // image goes. Null for an empty size or when memory runs out.
    QImage image(QSize size);

    // Free buffers held now, for tests.
    std::size_t freeBuffers() const;

private:
    std::shared_ptr<ImageBufferShelf> shelf_;
};

} // namespace dunel::capture
