#include "frames/image_buffer_pool.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>

namespace dunel::capture {

namespace {

struct Buffer {
    std::unique_ptr<uchar[]> bytes;
    std::size_t size = 0;
};

} // namespace

class ImageBufferShelf {
public:
    explicit ImageBufferShelf(std::size_t most)
        : kept(most)
    {
    }

    Buffer take(std::size_t size)
    {
        {
            const std::lock_guard lock(mutex);
            // The most recently released first: its pages are the likeliest
            // still in the cache.
            const auto match =
                std::find_if(free.rbegin(), free.rend(), [size](const Buffer &b) { return b.size == size; });
            if (match != free.rend()) {
                Buffer found = std::move(*match);
                free.erase(std::next(match).base());
                return found;
            }
        }
        return {std::unique_ptr<uchar[]>(new (std::nothrow) uchar[size]), size};
    }

    void giveBack(Buffer buffer)
    {
        const std::lock_guard lock(mutex);
        if (kept == 0)
            return;
        if (free.size() == kept)
            free.pop_front();
        free.push_back(std::move(buffer));
    }

    const std::size_t kept;
    mutable std::mutex mutex;
    std::deque<Buffer> free; // oldest first
};

namespace {

// What an image's cleanup needs: the buffer it lends, and the shelf to put
// it back on, if the shelf still exists.
struct Lease {
    Buffer buffer;
    std::weak_ptr<ImageBufferShelf> shelf;
};

void returnLease(void *info)
{
    const std::unique_ptr<Lease> lease(static_cast<Lease *>(info)); // takes over the lease
    if (const auto shelf = lease->shelf.lock())
        shelf->giveBack(std::move(lease->buffer));
}

} // namespace

ImageBufferPool::ImageBufferPool(std::size_t kept)
    : shelf_(std::make_shared<ImageBufferShelf>(kept))
{
}

ImageBufferPool::~ImageBufferPool() = default;

QImage ImageBufferPool::image(QSize size)
{
    if (size.isEmpty())
        return {};
    const auto width = static_cast<std::size_t>(size.width());
    const auto height = static_cast<std::size_t>(size.height());
    const std::size_t stride = width * 4;
    if (height > std::numeric_limits<std::size_t>::max() / stride
        || stride > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return {};
    Buffer buffer = shelf_->take(stride * height);
    if (!buffer.bytes)
        return {};
    uchar *pixels = buffer.bytes.get();
    auto lease = std::make_unique<Lease>(Lease{std::move(buffer), shelf_});
    QImage image(pixels, size.width(), size.height(), static_cast<qsizetype>(stride), QImage::Format_RGB32,
                 returnLease, lease.get());
    if (image.isNull())
        return {}; // the lease goes with its buffer
    lease.release(); // the image's cleanup owns it now
    return image;
}

std::size_t ImageBufferPool::freeBuffers() const
{
    const std::lock_guard lock(shelf_->mutex);
    return shelf_->free.size();
}

} // namespace dunel::capture
