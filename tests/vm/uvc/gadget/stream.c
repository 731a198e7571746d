/* Streaming: the frames queued at the committed interval from mmap buffers. */
#include "gadget.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>

static struct { void *mem; size_t length; int queued; } buffers[NUM_BUFFERS];
int streaming;
int timer_fd = -1;
static unsigned long frames_sent;

/*
 * For the stream's own calls: a host that gave up on a stream start (a
 * starved guest) can leave the gadget's state behind ours; the camera
 * logs it and stays plugged in for the next start.
 */
int stream_ioctl(unsigned long req, void *arg, const char *what)
{
	/* The gadget's REQBUFS answers with the count it made. */
	if (ioctl(fd, req, arg) >= 0)
		return 0;
	log_line("%s: %s", what, strerror(errno));
	return -1;
}

/* Zeroes the height in the JPEG's baseline frame header; 0 if it has none. */
static int zero_height(unsigned char *jpeg, unsigned long size)
{
	for (unsigned long k = 2; k + 9 < size; k++) {
		if (jpeg[k] == 0xff && jpeg[k + 1] == 0xc0) {
			jpeg[k + 5] = 0;
			jpeg[k + 6] = 0;
			return 1;
		}
	}
	return 0;
}

static void queue_frame(unsigned i)
{
	struct format *fm = format_of(&commit);
	unsigned k = (unsigned)(frames_sent % fm->nframes);
	unsigned long size = fm->sizes[k];
	if (size > buffers[i].length)
		size = buffers[i].length;
	memcpy(buffers[i].mem, fm->frames[k], size);
	frames_sent++;
	if (fm->fourcc == V4L2_PIX_FMT_MJPEG && cam.damage_every && frames_sent % cam.damage_every == 0) {
		if ((frames_sent / cam.damage_every) % 2) {
			/* cut short: the end of the entropy data and the EOI are missing */
			size = size * 3 / 5;
			log_line("damaged frame %lu: cut short", frames_sent);
		} else if (zero_height(buffers[i].mem, size)) {
			/* complete, but its frame header says it has no rows */
			log_line("damaged frame %lu: no rows", frames_sent);
		}
	}
	struct v4l2_buffer b;
	memset(&b, 0, sizeof b);
	b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
	b.memory = V4L2_MEMORY_MMAP;
	b.index = i;
	b.bytesused = (unsigned)size;
	if (stream_ioctl(VIDIOC_QBUF, &b, "VIDIOC_QBUF") == 0)
		buffers[i].queued = 1;
}

void stream_on(void)
{
	struct format *fm = format_of(&commit);
	if (!fm)
		die("stream on without a committed format");
	if (streaming)
		stream_off();
	frames_sent = 0;
	struct v4l2_requestbuffers rb = {.count = NUM_BUFFERS, .type = V4L2_BUF_TYPE_VIDEO_OUTPUT,
					 .memory = V4L2_MEMORY_MMAP};
	if (stream_ioctl(VIDIOC_REQBUFS, &rb, "VIDIOC_REQBUFS") < 0)
		return;
	for (unsigned i = 0; i < NUM_BUFFERS; i++) {
		struct v4l2_buffer b = {.index = i, .type = V4L2_BUF_TYPE_VIDEO_OUTPUT, .memory = V4L2_MEMORY_MMAP};
		xioctl(VIDIOC_QUERYBUF, &b, "VIDIOC_QUERYBUF");
		buffers[i].length = b.length;
		buffers[i].mem = mmap(NULL, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
		if (buffers[i].mem == MAP_FAILED)
			die("mmap: %s", strerror(errno));
		buffers[i].queued = 0;
	}
	queue_frame(0);
	int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
	if (stream_ioctl(VIDIOC_STREAMON, &type, "VIDIOC_STREAMON") < 0) {
		streaming = 1; /* for stream_off() to give the buffers back */
		stream_off();
		return;
	}
	struct timespec period = {commit.dwFrameInterval / 10000000, (long)(commit.dwFrameInterval % 10000000) * 100};
	struct itimerspec t = {period, period};
	if (timerfd_settime(timer_fd, 0, &t, NULL) < 0)
		die("timerfd_settime: %s", strerror(errno));
	streaming = 1;
	log_line("stream on %s %ux%u %u/10000000", fm->fourcc == V4L2_PIX_FMT_YUYV ? "yuyv" : "mjpeg",
		 fm->width, fm->height, commit.dwFrameInterval);
}

void stream_off(void)
{
	if (!streaming)
		return;
	int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
	if (ioctl(fd, VIDIOC_STREAMOFF, &type) < 0)
		log_line("VIDIOC_STREAMOFF: %s", strerror(errno));
	for (unsigned i = 0; i < NUM_BUFFERS; i++)
		munmap(buffers[i].mem, buffers[i].length);
	struct v4l2_requestbuffers rb = {.count = 0, .type = V4L2_BUF_TYPE_VIDEO_OUTPUT,
					 .memory = V4L2_MEMORY_MMAP};
	ioctl(fd, VIDIOC_REQBUFS, &rb);
	struct itimerspec t;
	memset(&t, 0, sizeof t);
	timerfd_settime(timer_fd, 0, &t, NULL);
	streaming = 0;
	log_line("stream off after %lu frames", frames_sent);
}

void reclaim_buffers(void)
{
	struct v4l2_buffer b = {.type = V4L2_BUF_TYPE_VIDEO_OUTPUT, .memory = V4L2_MEMORY_MMAP};
	if (ioctl(fd, VIDIOC_DQBUF, &b) == 0)
		buffers[b.index].queued = 0;
}

/* The frame clock ticked: the next frame into a free buffer, if one is. */
void frame_due(void)
{
	for (unsigned i = 0; streaming && i < NUM_BUFFERS; i++)
		if (!buffers[i].queued) {
			queue_frame(i);
			return;
		}
}
