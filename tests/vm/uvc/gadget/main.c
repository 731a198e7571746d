/*
 * The camera behind the test guest's UVC gadget: answers the host's
 * probe/commit and control requests through the gadget's V4L2 output node
 * and streams the described picture at the committed format, size and rate.
 *
 *   uvc-gadget CAMERA LOG      serve the camera; LOG gets one line per
 *                              control value received, stream start/stop
 *                              and damaged frame
 *   uvc-gadget --bitmaps CAMERA  print the camera terminal's and the
 *                              processing unit's bmControls
 *
 * CAMERA (see tests/vm/uvc/camera.conf) lists formats, controls and the
 * picture. Controls gated by an automatic (exposure time by auto-exposure,
 * white balance temperature by its auto) refuse a SET_CUR while the
 * automatic is on (a stall, request error "wrong state"), as many real
 * cameras do.
 */
#include "gadget.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

FILE *log_file;

void die(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	fputs("uvc-gadget: ", stderr);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	exit(1);
}

void log_line(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vfprintf(log_file, fmt, ap);
	va_end(ap);
	fputc('\n', log_file);
	fflush(log_file);
}

int fd = -1;

void xioctl(unsigned long req, void *arg, const char *what)
{
	if (ioctl(fd, req, arg) < 0)
		die("%s: %s", what, strerror(errno));
}

static int open_gadget_node(void)
{
	DIR *d = opendir("/dev");
	struct dirent *e;
	if (!d)
		die("cannot read /dev");
	while ((e = readdir(d))) {
		if (strncmp(e->d_name, "video", 5))
			continue;
		char path[300];
		snprintf(path, sizeof path, "/dev/%s", e->d_name);
		int f = open(path, O_RDWR);
		struct v4l2_capability cap;
		if (f >= 0 && ioctl(f, VIDIOC_QUERYCAP, &cap) == 0 && !strcmp((char *)cap.driver, "g_uvc")) {
			closedir(d);
			return f;
		}
		if (f >= 0)
			close(f);
	}
	closedir(d);
	die("no g_uvc output node in /dev");
	return -1;
}

static void handle_events(void)
{
	struct v4l2_event ev;
	/* Blocks while idle: vb2's poll reports an error until streaming starts. */
	while (ioctl(fd, VIDIOC_DQEVENT, &ev) == 0) {
		struct uvc_event *u = (struct uvc_event *)&ev.u.data;
		switch (ev.type) {
		case UVC_EVENT_SETUP: handle_setup(&u->req); break;
		case UVC_EVENT_DATA: handle_data(&u->data); break;
		case UVC_EVENT_STREAMON: stream_on(); break;
		case UVC_EVENT_STREAMOFF: stream_off(); break;
		case UVC_EVENT_DISCONNECT: stream_off(); break;
		default: break;
		}
		if (!ev.pending)
			return;
	}
	if (errno != EINTR)
		die("VIDIOC_DQEVENT: %s", strerror(errno));
}

int main(int argc, char **argv)
{
	if (argc == 3 && !strcmp(argv[1], "--bitmaps")) {
		read_camera(argv[2]);
		print_bitmaps();
		return 0;
	}
	if (argc != 3)
		die("usage: uvc-gadget CAMERA LOG | uvc-gadget --bitmaps CAMERA");
	read_camera(argv[1]);
	log_file = fopen(argv[2], "a");
	if (!log_file)
		die("cannot open %s: %s", argv[2], strerror(errno));
	settle(&probe, &probe);
	commit = probe;
	/* Non-blocking: a stream-off in the same wake-up disarms it, ticks and all. */
	timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
	if (timer_fd < 0)
		die("timerfd_create: %s", strerror(errno));
	/*
	 * Every payload is made before the host sees the camera: the host waits
	 * for the stream start (a delayed status) only so long.
	 */
	for (unsigned i = 0; i < cam.nformats; i++)
		prepare_frames(&cam.formats[i]);
	/* Opening the node connects the gadget: the host enumerates it now. */
	fd = open_gadget_node();
	static const unsigned events[] = {UVC_EVENT_CONNECT, UVC_EVENT_DISCONNECT, UVC_EVENT_STREAMON,
					  UVC_EVENT_STREAMOFF, UVC_EVENT_DATA, UVC_EVENT_SETUP};
	for (size_t i = 0; i < sizeof events / sizeof events[0]; i++) {
		struct v4l2_event_subscription sub = {.type = events[i]};
		xioctl(VIDIOC_SUBSCRIBE_EVENT, &sub, "VIDIOC_SUBSCRIBE_EVENT");
	}
	log_line("ready");
	for (;;) {
		if (!streaming) {
			handle_events();
			continue;
		}
		struct pollfd p[2] = {{fd, POLLPRI | POLLOUT, 0}, {timer_fd, POLLIN, 0}};
		if (poll(p, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			die("poll: %s", strerror(errno));
		}
		if (p[0].revents & POLLPRI)
			handle_events();
		if (streaming && (p[0].revents & POLLOUT))
			reclaim_buffers();
		if (p[1].revents & POLLIN) {
			uint64_t ticks;
			if (read(timer_fd, &ticks, sizeof ticks) < 0 && errno != EAGAIN)
				die("timerfd: %s", strerror(errno));
			frame_due();
		}
		if (streaming && (p[0].revents & POLLERR) && !(p[0].revents & (POLLPRI | POLLOUT)))
			die("the output node reported an error");
	}
}
