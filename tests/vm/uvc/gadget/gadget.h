/*
 * The UVC test camera's program (see main.c): what its parts share.
 *   camera.c    the camera description (formats, controls, picture)
 *   pictures.c  the frames it streams, made once per format
 *   requests.c  the host's probe/commit and control requests
 *   stream.c    streaming the frames at the committed interval
 *   main.c      the gadget node, its events, the program
 */
#pragma once
#define _GNU_SOURCE
#include <linux/usb/ch9.h>
#include <linux/usb/g_uvc.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define MAX_FORMATS 8
#define MAX_INTERVALS 8
#define MAX_CONTROLS 24
#define NUM_BUFFERS 4
#define MOVING_FRAMES 8
#define ENTITY_CAMERA 1 /* bTerminalID of the camera terminal */
#define ENTITY_PROCESSING 2 /* bUnitID of the processing unit */
#define STREAMING_INTERFACE 1
#define PAYLOAD_SIZE 3072 /* streaming_maxpacket */

enum { UVC_ERR_NONE = 0, UVC_ERR_WRONG_STATE = 2, UVC_ERR_OUT_OF_RANGE = 4,
       UVC_ERR_INVALID_CONTROL = 6, UVC_ERR_INVALID_REQUEST = 7 };

struct format {
	uint32_t fourcc; /* V4L2_PIX_FMT_YUYV or _MJPEG */
	unsigned width, height;
	unsigned nintervals;
	uint32_t intervals[MAX_INTERVALS]; /* 100 ns units, the first is the default */
	unsigned format_index, frame_index; /* as the descriptors number them */
	unsigned char **frames; /* prepared payloads, MOVING_FRAMES or 1 */
	unsigned long *sizes;
	unsigned nframes;
};

struct control_kind {
	const char *name;
	uint8_t entity, selector, size, bit;
	int is_signed;
};

struct control {
	const struct control_kind *kind;
	int32_t min, max, res, def, cur; /* auto_exposure: res is the mode bitmap */
};

struct camera {
	struct format formats[MAX_FORMATS];
	unsigned nformats, nformat_kinds;
	struct control controls[MAX_CONTROLS];
	unsigned ncontrols;
	char picture[256]; /* bars, moving or a PPM file */
	unsigned damage_every; /* every Nth MJPEG frame damaged, cut short or with no rows by turns; 0: none */
};

extern struct camera cam;
extern FILE *log_file;
extern int fd; /* the gadget's V4L2 output node */
extern int streaming;
extern int timer_fd; /* the frame clock while streaming */
extern struct uvc_streaming_control probe, commit;

/* main.c */
void die(const char *fmt, ...) __attribute__((noreturn, format(printf, 1, 2)));
void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void xioctl(unsigned long req, void *arg, const char *what);

/* camera.c */
void read_camera(const char *path);
void print_bitmaps(void);
struct control *control_at(unsigned entity, unsigned selector);
struct control *control_by_name(const char *name);

/* pictures.c */
void prepare_frames(struct format *fm);

/* requests.c */
struct format *format_of(const struct uvc_streaming_control *c);
void settle(struct uvc_streaming_control *c, const struct uvc_streaming_control *asked);
void handle_setup(const struct usb_ctrlrequest *req);
void handle_data(const struct uvc_request_data *d);

/* stream.c */
int stream_ioctl(unsigned long req, void *arg, const char *what);
void stream_on(void);
void stream_off(void);
void reclaim_buffers(void);
void frame_due(void);
