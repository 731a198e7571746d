/* The frames the camera streams: its picture in each format, made once. */
#include "gadget.h"

#include <stdlib.h>
#include <string.h>
#include <turbojpeg.h>

/* stripe is a column number in units of 16 pixels and is drawn white over both bars and ramp; a
   negative one draws none. */
static void draw_bars(unsigned char *rgb, unsigned w, unsigned h, int stripe)
{
	static const unsigned char bars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191},
		{0, 191, 0}, {191, 0, 191}, {191, 0, 0}, {0, 0, 191}};
	for (unsigned y = 0; y < h; y++)
		for (unsigned x = 0; x < w; x++) {
			unsigned char *p = rgb + 3 * ((size_t)y * w + x);
			if (y < h * 2 / 3) {
				/* Maps the width onto indices 0 to 6: at w 640, x 639 gives 4473 / 640 = 6, the
				   last bar. */
				memcpy(p, bars[x * 7 / w], 3);
			} else {
				p[0] = p[1] = p[2] = (unsigned char)(x * 255 / (w - 1));
			}
			if (stripe >= 0 && x / 16 == (unsigned)stripe)
				p[0] = p[1] = p[2] = 255;
		}
}

/* A binary PPM (P6, maxval 255), scaled to w x h by nearest neighbour. */
static void draw_ppm(unsigned char *rgb, unsigned w, unsigned h, const char *path)
{
	FILE *f = fopen(path, "rb");
	unsigned pw, ph, maxval;
	/* The fgetc() takes the single whitespace byte after maxval, so that the fread() below starts
	   at the first pixel. */
	if (!f || fscanf(f, "P6 %u %u %u", &pw, &ph, &maxval) != 3 || maxval != 255 || fgetc(f) == EOF)
		die("%s: not a binary PPM with maxval 255", path);
	unsigned char *src = malloc((size_t)pw * ph * 3);
	if (!src || fread(src, 3, (size_t)pw * ph, f) != (size_t)pw * ph)
		die("%s: short PPM", path);
	fclose(f);
	for (unsigned y = 0; y < h; y++)
		for (unsigned x = 0; x < w; x++)
			memcpy(rgb + 3 * ((size_t)y * w + x), src + 3 * ((size_t)(y * ph / h) * pw + x * pw / w), 3);
	free(src);
}

/* BT.601, limited range: what a player assumes for SD YUYV. */
static void rgb_to_yuyv(const unsigned char *rgb, unsigned char *out, unsigned w, unsigned h)
{
	/* Two neighbouring pixels become four bytes Y U Y V, each with its own luma and both sharing
	   one U and V. */
	for (size_t i = 0; i < (size_t)w * h; i += 2) {
		const unsigned char *a = rgb + 3 * i, *b = a + 3;
		/* The weights sum to 220, so white gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235;
		   black gives 16. */
		int ya = ((66 * a[0] + 129 * a[1] + 25 * a[2] + 128) >> 8) + 16;
		int yb = ((66 * b[0] + 129 * b[1] + 25 * b[2] + 128) >> 8) + 16;
		int r = a[0] + b[0], g = a[1] + b[1], bl = a[2] + b[2];
		/* r, g and bl are sums over two pixels, hence a shift by 9 instead of 8, with 256 as the
		   rounding half. */
		int u = ((-38 * r - 74 * g + 112 * bl + 256) >> 9) + 128;
		int v = ((112 * r - 94 * g - 18 * bl + 256) >> 9) + 128;
		out[2 * i] = (unsigned char)ya;
		out[2 * i + 1] = (unsigned char)u;
		out[2 * i + 2] = (unsigned char)yb;
		out[2 * i + 3] = (unsigned char)v;
	}
}

void prepare_frames(struct format *fm)
{
	int moving = !strcmp(cam.picture, "moving");
	fm->nframes = moving ? MOVING_FRAMES : 1;
	/* The zeroed pointers matter for MJPEG: tjCompress2() allocates the output buffer itself when
	   it is given a null one. The payloads stay allocated for later streams. */
	fm->frames = calloc(fm->nframes, sizeof *fm->frames);
	fm->sizes = calloc(fm->nframes, sizeof *fm->sizes);
	unsigned char *rgb = malloc((size_t)fm->width * fm->height * 3);
	tjhandle tj = tjInitCompress();
	if (!fm->frames || !fm->sizes || !rgb || !tj)
		die("out of memory");
	for (unsigned k = 0; k < fm->nframes; k++) {
		/* At width 640 the stripe moves 5 columns (80 pixels) per frame: 0, 5, 10 up to 35, and
		   then the cycle starts over. */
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
