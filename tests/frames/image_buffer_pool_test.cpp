#include "frames/image_buffer_pool.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <thread>

using dunel::capture::ImageBufferPool;

namespace {

// A released picture's buffer serves the next picture of its size, however
// long copies kept it; other sizes get buffers of their own, and the pool
// keeps no more free buffers than it was asked to.
TEST(ImageBufferPool, ReusesReleasedBuffersOfTheSameSize)
{
    ImageBufferPool pool(2);
    QImage first = pool.image({64, 48});
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.format(), QImage::Format_RGB32);
    EXPECT_EQ(first.bytesPerLine(), 64 * 4);
    const uchar *firstPixels = first.constBits();
    first.fill(Qt::red);
    QImage copy = first; // shared, as with the clipboard
    first = QImage();
    EXPECT_EQ(pool.freeBuffers(), 0u) << "a buffer still shown went back to the pool";
    EXPECT_NE(pool.image({64, 48}).constBits(), firstPixels);
    EXPECT_EQ(copy.pixel(10, 10), QColor(Qt::red).rgb());
    copy = QImage();
    EXPECT_EQ(pool.freeBuffers(), 2u); // the one taken and dropped above, then this one

    QImage again = pool.image({64, 48});
    EXPECT_EQ(again.constBits(), firstPixels); // the last released

    EXPECT_EQ(pool.freeBuffers(), 1u);
    const QImage other = pool.image({32, 48});
    EXPECT_EQ(pool.freeBuffers(), 1u) << "a buffer of another size was handed out";

    QImage a = pool.image({64, 48}), b = pool.image({64, 48}), c = pool.image({64, 48});
    a = b = c = again = QImage();
    EXPECT_EQ(pool.freeBuffers(), 2u);
}

// Writing to a pooled picture writes into its buffer (no hidden copy), and a
// copy being written to detaches as any QImage does.
TEST(ImageBufferPool, PicturesBehaveAsOrdinaryImages)
{
    ImageBufferPool pool;
    QImage image = pool.image({8, 8});
    const uchar *pixels = image.constBits();
    image.fill(Qt::blue);
    EXPECT_EQ(image.bits(), pixels);
    QImage copy = image;
    copy.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_NE(copy.constBits(), pixels);
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_TRUE(pool.image({0, 8}).isNull());
    EXPECT_TRUE(pool.image({-1, -1}).isNull());
}

// The clipboard may hold a picture after the stream and its pool are gone,
// and let go of it on another thread.
TEST(ImageBufferPool, PicturesOutliveThePoolOnAnyThread)
{
    QImage kept;
    {
        ImageBufferPool pool;
        kept = pool.image({16, 16});
        kept.fill(Qt::green);
    }
    EXPECT_EQ(kept.pixel(3, 3), QColor(Qt::green).rgb());
    auto pool = std::make_unique<ImageBufferPool>();
    QImage elsewhere = pool->image({16, 16});
    std::thread([image = std::move(elsewhere)]() mutable { image = QImage(); }).join();
    EXPECT_EQ(pool->freeBuffers(), 1u);
    std::thread([image = std::move(kept)]() mutable { image = QImage(); }).join();
}

} // namespace
