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
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/g_uvc.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <turbojpeg.h>
#include <unistd.h>

#define MAX_FORMATS 8
#define MAX_INTERVALS 8
#define MAX_CONTROLS 24
#define NUM_BUFFERS 4
/* Length of the moving picture's cycle: queue_frame() starts again at payload 0 after the eighth. */
#define MOVING_FRAMES 8
#define ENTITY_CAMERA 1 /* bTerminalID of the camera terminal */
#define ENTITY_PROCESSING 2 /* bUnitID of the processing unit */
#define STREAMING_INTERFACE 1
#define PAYLOAD_SIZE 3072 /* streaming_maxpacket */

enum { UVC_ERR_NONE = 0, UVC_ERR_WRONG_STATE = 2, UVC_ERR_OUT_OF_RANGE = 4,
       UVC_ERR_INVALID_CONTROL = 6, UVC_ERR_INVALID_REQUEST = 7 };

/* One entry per format line of the camera file, that is one frame size of one pixel format.
   Several entries can share a format_index and differ in frame_index. */
struct format {
	uint32_t fourcc; /* V4L2_PIX_FMT_YUYV or _MJPEG */
	unsigned width, height;
	unsigned nintervals;
	/* 10000000 divided by the frame rate, rounded down: 30 fps is stored as 333333. */
	uint32_t intervals[MAX_INTERVALS]; /* 100 ns units, the first is the default */
	unsigned format_index, frame_index; /* as the descriptors number them */
	unsigned char **frames; /* prepared payloads, MOVING_FRAMES or 1 */
	/* Runs parallel to frames: sizes[k] is the byte count of frames[k], and both have nframes
	   entries. */
	unsigned long *sizes;
	unsigned nframes;
};

struct control_kind {
	const char *name;
	/* size is the number of bytes the value takes in a request, bit its position in the entity's
	   bmControls. */
	uint8_t entity, selector, size, bit;
	/* Looked at for two-byte values only, where control_data() must widen the sign. */
	int is_signed;
};

/* The controls this gadget knows, with their place in the UVC descriptors. */
static const struct control_kind kinds[] = {
	{"auto_exposure", ENTITY_CAMERA, UVC_CT_AE_MODE_CONTROL, 1, 1, 0},
	{"exposure_auto_priority", ENTITY_CAMERA, UVC_CT_AE_PRIORITY_CONTROL, 1, 2, 0},
	{"exposure_time_absolute", ENTITY_CAMERA, UVC_CT_EXPOSURE_TIME_ABSOLUTE_CONTROL, 4, 3, 0},
	{"focus_absolute", ENTITY_CAMERA, UVC_CT_FOCUS_ABSOLUTE_CONTROL, 2, 5, 0},
	{"focus_automatic_continuous", ENTITY_CAMERA, UVC_CT_FOCUS_AUTO_CONTROL, 1, 17, 0},
	{"brightness", ENTITY_PROCESSING, UVC_PU_BRIGHTNESS_CONTROL, 2, 0, 1},
	{"contrast", ENTITY_PROCESSING, UVC_PU_CONTRAST_CONTROL, 2, 1, 0},
	{"hue", ENTITY_PROCESSING, UVC_PU_HUE_CONTROL, 2, 2, 1},
	{"saturation", ENTITY_PROCESSING, UVC_PU_SATURATION_CONTROL, 2, 3, 0},
	{"sharpness", ENTITY_PROCESSING, UVC_PU_SHARPNESS_CONTROL, 2, 4, 0},
	{"gamma", ENTITY_PROCESSING, UVC_PU_GAMMA_CONTROL, 2, 5, 0},
	{"white_balance_temperature", ENTITY_PROCESSING, UVC_PU_WHITE_BALANCE_TEMPERATURE_CONTROL, 2, 6, 0},
	{"backlight_compensation", ENTITY_PROCESSING, UVC_PU_BACKLIGHT_COMPENSATION_CONTROL, 2, 8, 0},
	{"gain", ENTITY_PROCESSING, UVC_PU_GAIN_CONTROL, 2, 9, 0},
	{"power_line_frequency", ENTITY_PROCESSING, UVC_PU_POWER_LINE_FREQUENCY_CONTROL, 1, 10, 0},
	{"white_balance_automatic", ENTITY_PROCESSING, UVC_PU_WHITE_BALANCE_TEMPERATURE_AUTO_CONTROL, 1, 12, 0},
};

/* Values are held as 32-bit integers whatever their size on the wire; control_request() sends just
   the low bytes, control_data() widens them again. */
struct control {
	const struct control_kind *kind;
	int32_t min, max, res, def, cur; /* auto_exposure: res is the mode bitmap */
};

static struct camera {
	struct format formats[MAX_FORMATS];
	/* nformats counts the entries in use, nformat_kinds the format indices given out. Two yuyv
	   sizes and one mjpeg size make 3 and 2. */
	unsigned nformats, nformat_kinds;
	struct control controls[MAX_CONTROLS];
	unsigned ncontrols;
	char picture[256]; /* bars, moving or a PPM file */
	unsigned damage_every; /* every Nth MJPEG frame cut short; 0: none */
} cam;

static FILE *log_file;

/* Does not return, so callers go on without a fallback. Used where the program cannot continue,
   while errors a host can cause during a stream go to log_line(). */
static void die(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	fputs("uvc-gadget: ", stderr);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	exit(1);
}

/* Needs log_file open, which main() does before the first call. The flush lets a reader of the log
   see an event as soon as it happens. */
static void log_line(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vfprintf(log_file, fmt, ap);
	va_end(ap);
	fputc('\n', log_file);
	fflush(log_file);
}

/* NULL for a name not in the table, which read_camera() reports as an unknown control. The pointer
   is into static data and stays valid. */
static const struct control_kind *kind_by_name(const char *name)
{
	for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++)
		if (!strcmp(kinds[i].name, name))
			return &kinds[i];
	return NULL;
}

/* Searches the controls the camera file listed, not the whole table, so the host can reach only
   what this camera is described to have. */
static struct control *control_at(unsigned entity, unsigned selector)
{
	for (unsigned i = 0; i < cam.ncontrols; i++)
		if (cam.controls[i].kind->entity == entity && cam.controls[i].kind->selector == selector)
			return &cam.controls[i];
	return NULL;
}

/* Used to find the automatic that gates another control; NULL simply means that this camera lacks
   it. */
static struct control *control_by_name(const char *name)
{
	for (unsigned i = 0; i < cam.ncontrols; i++)
		if (!strcmp(cam.controls[i].kind->name, name))
			return &cam.controls[i];
	return NULL;
}

/* Fills cam from the file, one line at a time. It counts on cam still being zero and is therefore
   to be called once. Errors end the program with the file name and, for a bad line, its number. */
static void read_camera(const char *path)
{
	FILE *f = fopen(path, "r");
	if (!f)
		die("cannot open %s: %s", path, strerror(errno));
	char line[512];
	unsigned lineno = 0;
	uint32_t last_fourcc = 0;
	/* Set before the loop so that a picture line can replace it; with several such lines the last
	   one wins. */
	strcpy(cam.picture, "bars");
	while (fgets(line, sizeof line, f)) {
		lineno++;
		char word[64], arg[256];
		if (sscanf(line, " %63s", word) != 1 || word[0] == '#')
			continue;
		if (!strcmp(word, "format")) {
			struct format *fm = &cam.formats[cam.nformats];
			char fcc[16];
			/* The offset stored by %n is where the list of rates begins. It does not add to
			   sscanf()'s result, so three conversions are a full match. */
			int pos = 0;
			if (cam.nformats == MAX_FORMATS ||
			    sscanf(line, " format %15s %ux%u%n", fcc, &fm->width, &fm->height, &pos) != 3)
				die("%s:%u: format yuyv|mjpeg WxH FPS...", path, lineno);
			fm->fourcc = !strcmp(fcc, "yuyv") ? V4L2_PIX_FMT_YUYV :
				     !strcmp(fcc, "mjpeg") ? V4L2_PIX_FMT_MJPEG : 0;
			if (!fm->fourcc)
				die("%s:%u: unknown format %s", path, lineno, fcc);
			unsigned fps, n;
			const char *p = line + pos;
			/* At most eight rates are taken; a zero or a word that is no number ends the list. "25
			   5" is stored as 400000 and 2000000. */
			while (fm->nintervals < MAX_INTERVALS && sscanf(p, "%u%n", &fps, &n) == 1 && fps) {
				fm->intervals[fm->nintervals++] = 10000000 / fps;
				p += n;
			}
			if (!fm->nintervals)
				die("%s:%u: a format needs a frame rate", path, lineno);
			/* Formats are numbered by first appearance, frames within one in order. */
			if (fm->fourcc != last_fourcc) {
				cam.nformat_kinds++;
				last_fourcc = fm->fourcc;
			}
			/* The index moves on when the pixel format differs from the line before. The lines
			   mjpeg, mjpeg, yuyv get format/frame 1/1, 1/2 and 2/1. */
			fm->format_index = cam.nformat_kinds;
			fm->frame_index = 1;
			for (unsigned i = 0; i < cam.nformats; i++)
				if (cam.formats[i].format_index == fm->format_index)
					fm->frame_index++;
			/* Counted last, so that the loop above compares the new entry with earlier ones only. */
			cam.nformats++;
		} else if (!strcmp(word, "control")) {
			struct control *c = &cam.controls[cam.ncontrols];
			char name[64];
			/* The name is part of the count, so NAME MIN MAX STEP DEFAULT gives 5. */
			int n = sscanf(line, " control %63s %d %d %d %d", name, &c->min, &c->max, &c->res, &c->def);
			if (cam.ncontrols == MAX_CONTROLS || !(c->kind = kind_by_name(name)))
				die("%s:%u: unknown control %s", path, lineno, name);
			if (!strcmp(name, "auto_exposure")) {
				/* control auto_exposure MODES DEFAULT: modes as UVC's bitmap */
				if (n != 3)
					die("%s:%u: control auto_exposure MODES DEFAULT", path, lineno);
				/* With its two numbers auto_exposure has filled min and max with the modes and the
				   default. They move to res and def first, then the range is set: "15 8" ends as
				   res 15, def 8, min 0, max 255. */
				c->def = c->max;
				c->res = c->min;
				c->min = 0;
				c->max = 0xff;
			} else if (n != 5) {
				die("%s:%u: control NAME MIN MAX STEP DEFAULT", path, lineno);
			}
			c->cur = c->def;
			cam.ncontrols++;
		} else if (!strcmp(word, "picture") && sscanf(line, " picture %255s", arg) == 1) {
			/* arg holds at most 255 characters and a terminator, which is just what picture has
			   room for. */
			strcpy(cam.picture, arg);
		} else if (!strcmp(word, "damage") && sscanf(line, " damage %u", &cam.damage_every) == 1) {
		} else if (strcmp(word, "product")) {
			die("%s:%u: unknown line", path, lineno);
		}
	}
	fclose(f);
	if (!cam.nformats)
		die("%s: no format", path);
}

/* ------------------------------------------------------------ pictures */

/* Seven 75 % colour bars over the top two thirds, a grey ramp below. */
static void draw_bars(unsigned char *rgb, unsigned w, unsigned h, int stripe)
{
	static const unsigned char bars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191},
		{0, 191, 0}, {191, 0, 191}, {191, 0, 0}, {0, 0, 191}};
	for (unsigned y = 0; y < h; y++)
		for (unsigned x = 0; x < w; x++) {
			unsigned char *p = rgb + 3 * ((size_t)y * w + x);
			/* The integer division sets the border: at h 480 rows 0 to 319 are bars and the ramp
			   starts at row 320. */
			if (y < h * 2 / 3) {
				/* Scaling x by 7 / w keeps the index within 0 to 6; at w 640 the second bar starts
				   at x 92, where 644 / 640 is 1. */
				memcpy(p, bars[x * 7 / w], 3);
			} else {
				p[0] = p[1] = p[2] = (unsigned char)(x * 255 / (w - 1));
			}
			/* Drawn last so that it covers bars and ramp alike. The test for a negative stripe
			   comes first because the cast would turn -1 into a huge column number. */
			if (stripe >= 0 && x / 16 == (unsigned)stripe)
				p[0] = p[1] = p[2] = 255;
		}
}

/* A binary PPM (P6, maxval 255), scaled to w x h by nearest neighbour. */
static void draw_ppm(unsigned char *rgb, unsigned w, unsigned h, const char *path)
{
	FILE *f = fopen(path, "rb");
	unsigned pw, ph, maxval;
	/* After the three numbers the format has exactly one whitespace byte before the pixels;
	   fgetc() consumes it. */
	if (!f || fscanf(f, "P6 %u %u %u", &pw, &ph, &maxval) != 3 || maxval != 255 || fgetc(f) == EOF)
		die("%s: not a binary PPM with maxval 255", path);
	unsigned char *src = malloc((size_t)pw * ph * 3);
	if (!src || fread(src, 3, (size_t)pw * ph, f) != (size_t)pw * ph)
		die("%s: short PPM", path);
	fclose(f);
	/* A target pixel takes the source pixel at its scaled position, rounded down. From a source
	   320 wide to w 640, x 0 and 1 both read column 0. */
	for (unsigned y = 0; y < h; y++)
		for (unsigned x = 0; x < w; x++)
			memcpy(rgb + 3 * ((size_t)y * w + x), src + 3 * ((size_t)(y * ph / h) * pw + x * pw / w), 3);
	free(src);
}

/* BT.601, limited range: what a player assumes for SD YUYV. */
static void rgb_to_yuyv(const unsigned char *rgb, unsigned char *out, unsigned w, unsigned h)
{
	for (size_t i = 0; i < (size_t)w * h; i += 2) {
		/* a and b are the left and right pixel of a pair. They keep separate luma but share
		   chroma, which is why i advances by 2 and four bytes are written. */
		const unsigned char *a = rgb + 3 * i, *b = a + 3;
		int ya = ((66 * a[0] + 129 * a[1] + 25 * a[2] + 128) >> 8) + 16;
		int yb = ((66 * b[0] + 129 * b[1] + 25 * b[2] + 128) >> 8) + 16;
		int r = a[0] + b[0], g = a[1] + b[1], bl = a[2] + b[2];
		/* Working on the sum of both pixels averages the chroma: the shift by 9 divides by 256 and
		   by 2. For greys the weights cancel out and U and V are 128. */
		int u = ((-38 * r - 74 * g + 112 * bl + 256) >> 9) + 128;
		int v = ((112 * r - 94 * g - 18 * bl + 256) >> 9) + 128;
		out[2 * i] = (unsigned char)ya;
		out[2 * i + 1] = (unsigned char)u;
		out[2 * i + 2] = (unsigned char)yb;
		out[2 * i + 3] = (unsigned char)v;
	}
}

/* Makes the payloads queue_frame() later copies from, so streaming does no drawing or encoding. It
   needs the picture and format from read_camera(), and the buffers it stores in fm stay allocated. */
static void prepare_frames(struct format *fm)
{
	int moving = !strcmp(cam.picture, "moving");
	fm->nframes = moving ? MOVING_FRAMES : 1;
	/* Zeroed on purpose: for MJPEG a null entry tells tjCompress2() to allocate the buffer and to
	   store its address and size here. */
	fm->frames = calloc(fm->nframes, sizeof *fm->frames);
	fm->sizes = calloc(fm->nframes, sizeof *fm->sizes);
	unsigned char *rgb = malloc((size_t)fm->width * fm->height * 3);
	tjhandle tj = tjInitCompress();
	if (!fm->frames || !fm->sizes || !rgb || !tj)
		die("out of memory");
	for (unsigned k = 0; k < fm->nframes; k++) {
		/* The stripe advances an eighth of the width per frame. At width 320 that is k * 20 / 8,
		   giving columns 0, 2, 5, 7 and so on up to 17. */
		if (moving)
			draw_bars(rgb, fm->width, fm->height, (int)(k * fm->width / 16 / MOVING_FRAMES));
		else if (!strcmp(cam.picture, "bars"))
			draw_bars(rgb, fm->width, fm->height, -1);
		else
			draw_ppm(rgb, fm->width, fm->height, cam.picture);
		if (fm->fourcc == V4L2_PIX_FMT_YUYV) {
			fm->sizes[k] = (unsigned long)fm->width * fm->height * 2;
			fm->frames[k] = malloc(fm->sizes[k]);
			if (!fm->frames[k])
				die("out of memory");
			rgb_to_yuyv(rgb, fm->frames[k], fm->width, fm->height);
		} else if (tjCompress2(tj, rgb, (int)fm->width, 0, (int)fm->height, TJPF_RGB, &fm->frames[k],
				       &fm->sizes[k], TJSAMP_422, 90, 0)) {
			die("JPEG encoding failed: %s", tjGetErrorStr2(tj));
		}
	}
	tjDestroy(tj);
	free(rgb);
}

/* ------------------------------------------------------------ device */

static int fd = -1;
/* The two halves of the UVC negotiation: probe is the proposal being discussed, commit is what
   stream_on() and queue_frame() follow. main() gives both a valid start value. */
static struct uvc_streaming_control probe, commit;
/* queued is 1 from a successful VIDIOC_QBUF until VIDIOC_DQBUF returns the buffer. In that time
   the driver may be reading the memory, so it must not be written. */
static struct { void *mem; size_t length; int queued; } buffers[NUM_BUFFERS];
/* Decides how main() waits: blocking for events while 0, polling the node and the timer while 1. */
static int streaming;
static int timer_fd = -1;
/* Frames prepared since the stream began. It selects the payload and decides which frames are
   damaged, so it restarts at 0 with each stream. */
static unsigned long frames_sent;
/* Reason for the last stall, handed out when the host reads the request error code control. A
   control value read or stored successfully resets it. */
static uint8_t request_error;
/* What the data stage of the pending SET_CUR is for. */
static struct { int streaming_selector; struct control *control; } pending;

/* For calls the camera cannot do without; calls that a host's behaviour can make fail use
   stream_ioctl() instead. */
static void xioctl(unsigned long req, void *arg, const char *what)
{
	if (ioctl(fd, req, arg) < 0)
		die("%s: %s", what, strerror(errno));
}

/*
 * For the stream's own calls: a host that gave up on a stream start (a
 * starved guest) can leave the gadget's state behind ours; the camera
 * logs it and stays plugged in for the next start.
 */
static int stream_ioctl(unsigned long req, void *arg, const char *what)
{
	/* The gadget's REQBUFS answers with the count it made. */
	if (ioctl(fd, req, arg) >= 0)
		return 0;
	log_line("%s: %s", what, strerror(errno));
	return -1;
}

/* The node's number is not fixed, so the video nodes are tried in turn and recognised by their
   driver name. The caller owns the returned descriptor. Opened without O_NONBLOCK, it lets
   handle_events() wait for an event. */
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

/* Looks up the index pair. settle() takes both indices from an existing entry, so a struct it has
   filled in is always found. */
static struct format *format_of(const struct uvc_streaming_control *c)
{
	for (unsigned i = 0; i < cam.nformats; i++)
		if (cam.formats[i].format_index == c->bFormatIndex && cam.formats[i].frame_index == c->bFrameIndex)
			return &cam.formats[i];
	return NULL;
}

/* Clamps a probe to a format, frame and interval the camera has. */
static void settle(struct uvc_streaming_control *c, const struct uvc_streaming_control *asked)
{
	uint8_t fi = asked->bFormatIndex, fr = asked->bFrameIndex;
	/* Out of range indices are moved to the nearest valid one: with three kinds, 0 becomes 1 and 7
	   becomes 3. */
	fi = fi < 1 ? 1 : fi > cam.nformat_kinds ? (uint8_t)cam.nformat_kinds : fi;
	struct format *fm = NULL;
	/* Starts with the format's first frame and accepts later ones up to the index asked for, so 0
	   falls back to the first and a too large index to the last. */
	for (unsigned i = 0; i < cam.nformats; i++)
		if (cam.formats[i].format_index == fi && (!fm || cam.formats[i].frame_index <= fr))
			fm = &cam.formats[i];
	/* The default stands when the host names no interval. Else the closest is taken: asked for
	   500000, a camera with 333333 and 666666 differs by 166667 and 166666 and so picks 666666. */
	uint32_t best = fm->intervals[0];
	for (unsigned i = 0; asked->dwFrameInterval && i < fm->nintervals; i++)
		if (labs((long)fm->intervals[i] - (long)asked->dwFrameInterval) <
		    labs((long)best - (long)asked->dwFrameInterval))
			best = fm->intervals[i];
	/* The same struct may be passed for c and asked, so everything needed from asked has been read
	   before this line. */
	memset(c, 0, sizeof *c);
	c->bmHint = 1;
	c->bFormatIndex = fi;
	c->bFrameIndex = (uint8_t)fm->frame_index;
	c->dwFrameInterval = best;
	/* Two bytes per pixel is the exact size for YUYV: 640x480 gives 614400. MJPEG formats announce
	   the same figure. */
	c->dwMaxVideoFrameSize = fm->width * fm->height * 2;
	c->dwMaxPayloadTransferSize = PAYLOAD_SIZE;
	c->bmFramingInfo = 3;
	c->bPreferedVersion = c->bMinVersion = c->bMaxVersion = 1;
}

/* Ends the setup stage. With data it answers a read; with NULL and a length it accepts that many
   bytes of a write; with a negative length it stalls. */
static void respond(const void *data, int length)
{
	struct uvc_request_data r;
	memset(&r, 0, sizeof r);
	r.length = length;
	if (data && length > 0)
		memcpy(r.data, data, (size_t)length < sizeof r.data ? (size_t)length : sizeof r.data);
	/*
	 * A host that gave up waiting (a starved guest) leaves the previous
	 * response queued on ep0, and this one is refused; the next request
	 * clears it, so the camera goes on.
	 */
	if (ioctl(fd, UVCIOC_SEND_RESPONSE, &r) < 0)
		log_line("UVCIOC_SEND_RESPONSE: %s", strerror(errno));
}

/* The reason is stored before the stall goes out, ready for the host's follow-up question. */
static void stall(uint8_t error)
{
	request_error = error;
	respond(NULL, -1);
}

/* Answers reads at once, but a SET_CUR only gets its data stage opened here; handle_data() does
   the settling when the bytes arrive. */
static void streaming_request(const struct usb_ctrlrequest *req, unsigned length)
{
	unsigned selector = req->wValue >> 8;
	if (selector != UVC_VS_PROBE_CONTROL && selector != UVC_VS_COMMIT_CONTROL)
		return stall(UVC_ERR_INVALID_CONTROL);
	struct uvc_streaming_control c;
	switch (req->bRequest) {
	case UVC_SET_CUR:
		pending.streaming_selector = (int)selector;
		return respond(NULL, (int)length);
	case UVC_GET_CUR:
		c = selector == UVC_VS_PROBE_CONTROL ? probe : commit;
		break;
	case UVC_GET_MIN:
	case UVC_GET_DEF:
	case UVC_GET_MAX:
		/* Only the indices are chosen here and settle() fills in the rest. For the maximum, frame
		   0xff is reduced to the last frame of the last format. */
		memset(&c, 0, sizeof c);
		c.bFormatIndex = req->bRequest == UVC_GET_MAX ? (uint8_t)cam.nformat_kinds : 1;
		c.bFrameIndex = req->bRequest == UVC_GET_MAX ? 0xff : 1;
		settle(&c, &c);
		break;
	case UVC_GET_RES:
		memset(&c, 0, sizeof c);
		break;
	case UVC_GET_LEN: {
		uint16_t len = sizeof(struct uvc_streaming_control);
		return respond(&len, 2);
	}
	case UVC_GET_INFO: {
		uint8_t info = 3;
		return respond(&info, 1);
	}
	default:
		return stall(UVC_ERR_INVALID_REQUEST);
	}
	/* Never sends more than the host asked for; a shorter request receives the leading part of the
	   struct. */
	respond(&c, (int)(length < sizeof c ? length : sizeof c));
}

/* Modes 2 and 8 of auto_exposure leave the exposure time to the camera, so setting it is refused
   in them. Without the matching automatic in the camera file nothing is gated. */
static int gated(const struct control *c)
{
	struct control *gate;
	if (!strcmp(c->kind->name, "exposure_time_absolute") && (gate = control_by_name("auto_exposure")))
		return gate->cur != 1 && gate->cur != 4; /* manual or shutter priority */
	if (!strcmp(c->kind->name, "white_balance_temperature") &&
	    (gate = control_by_name("white_balance_automatic")))
		return gate->cur != 0;
	return 0;
}

static void control_request(const struct usb_ctrlrequest *req, unsigned length)
{
	/* Entity and selector sit in the high bytes of wIndex and wValue. Entity 0 stands for the
	   control interface itself, not for a unit. */
	unsigned entity = req->wIndex >> 8, selector = req->wValue >> 8;
	if (entity == 0) {
		/* The interface's own request error code control. */
		if (selector == UVC_VC_REQUEST_ERROR_CODE_CONTROL && req->bRequest == UVC_GET_CUR)
			return respond(&request_error, 1);
		if (selector == UVC_VC_REQUEST_ERROR_CODE_CONTROL && req->bRequest == UVC_GET_INFO) {
			uint8_t info = 1;
			return respond(&info, 1);
		}
		return stall(UVC_ERR_INVALID_CONTROL);
	}
	struct control *c = control_at(entity, selector);
	if (!c)
		return stall(UVC_ERR_INVALID_CONTROL);
	int32_t v;
	switch (req->bRequest) {
	case UVC_SET_CUR:
		/*
		 * Refused before the data stage: dummy_hcd completes a control
		 * transfer with its data, so there is no status stage to stall.
		 */
		if (gated(c)) {
			log_line("refused %s (its automatic is on)", c->kind->name);
			return stall(UVC_ERR_WRONG_STATE);
		}
		/* The value follows in a data event, and control_data() then needs to know which control
		   it is for. */
		pending.control = c;
		return respond(NULL, (int)length);
	case UVC_GET_CUR: v = c->cur; break;
	case UVC_GET_MIN: v = c->min; break;
	case UVC_GET_MAX: v = c->max; break;
	case UVC_GET_RES: v = c->res; break;
	case UVC_GET_DEF: v = c->def; break;
	case UVC_GET_LEN: {
		uint16_t len = c->kind->size;
		return respond(&len, 2);
	}
	case UVC_GET_INFO: {
		uint8_t info = 3; /* GET and SET */
		return respond(&info, 1);
	}
	default:
		return stall(UVC_ERR_INVALID_REQUEST);
	}
	/* A successful value read clears the error. Stalls, length and info requests have returned
	   before this point. */
	request_error = UVC_ERR_NONE;
	respond(&v, c->kind->size); /* little-endian, the host's order too */
}

static void control_data(struct control *c, const struct uvc_request_data *d)
{
	/* The zero start fills the bytes a short value does not have. Brightness bytes 9c ff first
	   read as 65436, and the cast makes them -100. */
	int32_t v = 0;
	memcpy(&v, d->data, c->kind->size);
	if (c->kind->size == 2 && c->kind->is_signed)
		v = (int16_t)v;
	/* For auto_exposure, min and max do not describe the choice: the value must be one single mode
	   bit that is also set in res. With res 9, mode 8 is accepted and mode 4 is not. */
	int in_range = !strcmp(c->kind->name, "auto_exposure")
		? (v == 1 || v == 2 || v == 4 || v == 8) && (v & c->res)
		: v >= c->min && v <= c->max;
	/* The data stage is over: the transfer succeeded, whatever is done here. */
	if (!in_range) {
		log_line("ignored %s %d (out of range)", c->kind->name, v);
		return;
	}
	c->cur = v;
	request_error = UVC_ERR_NONE;
	log_line("set %s %d", c->kind->name, v);
}

/* First half of a control transfer. Reads are answered here; a write leaves a note in pending for
   handle_data(), which must therefore run before the next setup. */
static void handle_setup(const struct usb_ctrlrequest *req)
{
	unsigned length = req->wLength;
	/* A write whose data never came must not claim the data of a later request. */
	pending.streaming_selector = 0;
	pending.control = NULL;
	if ((req->bRequestType & USB_TYPE_MASK) != USB_TYPE_CLASS ||
	    (req->bRequestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE)
		return stall(UVC_ERR_INVALID_REQUEST);
	/* The low byte of wIndex is the interface number; any interface other than the streaming one
	   is handled as the control interface. */
	if ((req->wIndex & 0xff) == STREAMING_INTERFACE)
		streaming_request(req, length);
	else
		control_request(req, length);
}

static void handle_data(const struct uvc_request_data *d)
{
	if (pending.control) {
		struct control *c = pending.control;
		/* Cleared before the value is used, so that one SET_CUR consumes one data event. */
		pending.control = NULL;
		return control_data(c, d);
	}
	if (!pending.streaming_selector)
		return;
	struct uvc_streaming_control asked;
	/* A host with a shorter struct leaves the tail zero. */
	memset(&asked, 0, sizeof asked);
	memcpy(&asked, d->data, (size_t)d->length < sizeof asked ? (size_t)d->length : sizeof asked);
	if (pending.streaming_selector == UVC_VS_PROBE_CONTROL) {
		settle(&probe, &asked);
	} else {
		/* A commit is settled again rather than copied from probe, since the host may send other
		   values than it last probed. The result then sets the node's format. */
		settle(&commit, &asked);
		struct format *fm = format_of(&commit);
		struct v4l2_format f;
		memset(&f, 0, sizeof f);
		f.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
		f.fmt.pix.pixelformat = fm->fourcc;
		f.fmt.pix.width = fm->width;
		f.fmt.pix.height = fm->height;
		f.fmt.pix.field = V4L2_FIELD_NONE;
		stream_ioctl(VIDIOC_S_FMT, &f, "VIDIOC_S_FMT");
	}
	pending.streaming_selector = 0;
}

/* Copies the next payload into buffer i and hands it to the driver. The buffer must be mapped and
   not queued, and commit must name a prepared format. */
static void queue_frame(unsigned i)
{
	struct format *fm = format_of(&commit);
	unsigned k = (unsigned)(frames_sent % fm->nframes);
	unsigned long size = fm->sizes[k];
	/* Keeps the copy within the mapping when a payload is larger than the buffer the driver made. */
	if (size > buffers[i].length)
		size = buffers[i].length;
	memcpy(buffers[i].mem, fm->frames[k], size);
	frames_sent++;
	/* Tested after the increment, so counting starts at 1: with damage_every 30 the frames 30, 60
	   and 90 are hit. YUYV frames are left whole. */
	if (fm->fourcc == V4L2_PIX_FMT_MJPEG && cam.damage_every && frames_sent % cam.damage_every == 0) {
		/* cut short: the end of the entropy data and the EOI are missing */
		size = size * 3 / 5;
		log_line("damaged frame %lu", frames_sent);
	}
	struct v4l2_buffer b;
	memset(&b, 0, sizeof b);
	b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
	b.memory = V4L2_MEMORY_MMAP;
	b.index = i;
	/* Tells the driver how much of the buffer is payload; a shortened size is what makes a damaged
	   frame end early. */
	b.bytesused = (unsigned)size;
	/* If queueing fails the buffer still counts as free, and a later timer tick can use it again. */
	if (stream_ioctl(VIDIOC_QBUF, &b, "VIDIOC_QBUF") == 0)
		buffers[i].queued = 1;
}

static void stream_off(void);

/* Makes and maps the buffers, queues a first frame, starts the driver and then the clock.
   streaming is set at the end, so a failure at the start leaves main() waiting for events as
   before. */
static void stream_on(void)
{
	struct format *fm = format_of(&commit);
	if (!fm)
		die("stream on without a committed format");
	/* A start without a stop before it would otherwise leave the old mappings and buffers behind. */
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
	/* Queued before VIDIOC_STREAMON so that there is a picture to send from the start; the timer
	   supplies the following ones. */
	queue_frame(0);
	int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
	if (stream_ioctl(VIDIOC_STREAMON, &type, "VIDIOC_STREAMON") < 0) {
		streaming = 1; /* for stream_off() to give the buffers back */
		stream_off();
		return;
	}
	/* Splits 100 ns units into seconds and nanoseconds: 333333 gives 0 s and 33333300 ns, 10000000
	   gives 1 s and 0 ns. */
	struct timespec period = {commit.dwFrameInterval / 10000000, (long)(commit.dwFrameInterval % 10000000) * 100};
	/* The same time serves as first expiry and as repeat, so the second frame comes one interval
	   after the first. */
	struct itimerspec t = {period, period};
	if (timerfd_settime(timer_fd, 0, &t, NULL) < 0)
		die("timerfd_settime: %s", strerror(errno));
	streaming = 1;
	log_line("stream on %s %ux%u %u/10000000", fm->fourcc == V4L2_PIX_FMT_YUYV ? "yuyv" : "mjpeg",
		 fm->width, fm->height, commit.dwFrameInterval);
}

/* Undoes stream_on() in reverse. Does nothing when no stream runs, so a disconnect after a
   stream-off is harmless. */
static void stream_off(void)
{
	if (!streaming)
		return;
	int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
	if (ioctl(fd, VIDIOC_STREAMOFF, &type) < 0)
		log_line("VIDIOC_STREAMOFF: %s", strerror(errno));
	/* Unmapped before the request for 0 buffers below, because V4L2 may refuse to free buffers
	   that are still mapped. */
	for (unsigned i = 0; i < NUM_BUFFERS; i++)
		munmap(buffers[i].mem, buffers[i].length);
	struct v4l2_requestbuffers rb = {.count = 0, .type = V4L2_BUF_TYPE_VIDEO_OUTPUT,
					 .memory = V4L2_MEMORY_MMAP};
	ioctl(fd, VIDIOC_REQBUFS, &rb);
	struct itimerspec t;
	memset(&t, 0, sizeof t);
	/* An all-zero time disarms the timer, and ticks not yet read are dropped with it. */
	timerfd_settime(timer_fd, 0, &t, NULL);
	streaming = 0;
	log_line("stream off after %lu frames", frames_sent);
}

/* Works through the waiting events and returns when none is left. A handler may start or end the
   stream, so callers must look at streaming again afterwards. */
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
		/* pending counts the events still queued. Asking for another at 0 would block, and during
		   a stream that would hold up the frames. */
		if (!ev.pending)
			return;
	}
	if (errno != EINTR)
		die("VIDIOC_DQEVENT: %s", strerror(errno));
}

/* Takes back one finished buffer per call. If more are done, the next poll() reports the node as
   writable again. */
static void reclaim_buffers(void)
{
	struct v4l2_buffer b = {.type = V4L2_BUF_TYPE_VIDEO_OUTPUT, .memory = V4L2_MEMORY_MMAP};
	if (ioctl(fd, VIDIOC_DQBUF, &b) == 0)
		buffers[b.index].queued = 0;
}

/* Each listed control sets one bit in its entity's mask. Brightness (bit 0) and gain (bit 9) print
   as 0x0201 for the processing unit. */
static void print_bitmaps(void)
{
	unsigned long camera = 0, processing = 0;
	for (unsigned i = 0; i < cam.ncontrols; i++) {
		const struct control_kind *k = cam.controls[i].kind;
		if (k->entity == ENTITY_CAMERA)
			camera |= 1ul << k->bit;
		else
			processing |= 1ul << k->bit;
	}
	printf("0x%06lx 0x%04lx\n", camera, processing);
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
	/* A zeroed probe settles to the first format, its first frame and default interval. commit
	   gets a copy, so a stream start is valid even before the host has committed anything. */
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
	/* Written after the subscriptions, so once this line is in the log, the events the camera
	   depends on are being delivered. */
	log_line("ready");
	for (;;) {
		if (!streaming) {
			handle_events();
			continue;
		}
		/* POLLPRI announces gadget events, POLLOUT a buffer the driver is done with, and the timer
		   the next frame. */
		struct pollfd p[2] = {{fd, POLLPRI | POLLOUT, 0}, {timer_fd, POLLIN, 0}};
		if (poll(p, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			die("poll: %s", strerror(errno));
		}
		/* Events come first, since a stream-off among them makes the buffers and the tick below
		   void; the later steps therefore test streaming anew. */
		if (p[0].revents & POLLPRI)
			handle_events();
		if (streaming && (p[0].revents & POLLOUT))
			reclaim_buffers();
		if (p[1].revents & POLLIN) {
			uint64_t ticks;
			/* EAGAIN is expected when an event handled just above has disarmed or restarted the
			   timer after poll() saw it expire. */
			if (read(timer_fd, &ticks, sizeof ticks) < 0 && errno != EAGAIN)
				die("timerfd: %s", strerror(errno));
			/* One wake-up queues at most one frame, however many ticks have passed. With no free
			   buffer the tick passes without a frame. */
			for (unsigned i = 0; streaming && i < NUM_BUFFERS; i++)
				if (!buffers[i].queued) {
					queue_frame(i);
					break;
				}
		}
		/* An error flag that comes with an event or a free buffer is left alone, as there was work
		   to do. On its own it would make poll() return at once forever. */
		if (streaming && (p[0].revents & POLLERR) && !(p[0].revents & (POLLPRI | POLLOUT)))
			die("the output node reported an error");
	}
}
