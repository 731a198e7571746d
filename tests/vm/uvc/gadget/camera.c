/* The camera description: formats, controls and picture (camera.conf). */
#include "gadget.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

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


/* Static storage starts out as zero, and read_camera() relies on that: the counts of formats,
   controls and intervals are only ever counted up, never reset first. */
struct camera cam;

/* The result points into the static table, so a control can keep it as its kind for the life of
   the program. */
static const struct control_kind *kind_by_name(const char *name)
{
	for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++)
		if (!strcmp(kinds[i].name, name))
			return &kinds[i];
	return NULL;
}

/* Finds only controls listed in the camera file. A kind the table knows but the file leaves out
   gives NULL, which control_request() answers with a stall. */
struct control *control_at(unsigned entity, unsigned selector)
{
	for (unsigned i = 0; i < cam.ncontrols; i++)
		if (cam.controls[i].kind->entity == entity && cam.controls[i].kind->selector == selector)
			return &cam.controls[i];
	return NULL;
}

/* NULL means the camera file does not list the control; gated() then treats the dependent control
   as free to set. */
struct control *control_by_name(const char *name)
{
	for (unsigned i = 0; i < cam.ncontrols; i++)
		if (!strcmp(cam.controls[i].kind->name, name))
			return &cam.controls[i];
	return NULL;
}

/* Meant to run once, before anything else uses cam: a second call would append to the first one's
   lists. A bad line ends the program through die(), so callers have no result to check. */
void read_camera(const char *path)
{
	FILE *f = fopen(path, "r");
	if (!f)
		die("cannot open %s: %s", path, strerror(errno));
	char line[512];
	unsigned lineno = 0;
	uint32_t last_fourcc = 0;
	strcpy(cam.picture, "bars");
	while (fgets(line, sizeof line, f)) {
		lineno++;
		char word[64], arg[256];
		if (sscanf(line, " %63s", word) != 1 || word[0] == '#')
			continue;
		if (!strcmp(word, "format")) {
			/* The slot is counted only at the end of this branch, so the search for the frame
			   index below does not see the new entry itself. */
			struct format *fm = &cam.formats[cam.nformats];
			char fcc[16];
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
			/* Rates end at the first word that is not a number, at a zero, or when the array is
			   full. "30 15" becomes 333333 and 666666, with 30 fps as the default. */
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
			/* Lines of one pixel format must stand together to share an index. yuyv, yuyv, mjpeg
			   get format/frame 1/1, 1/2 and 2/1. */
			fm->format_index = cam.nformat_kinds;
			fm->frame_index = 1;
			for (unsigned i = 0; i < cam.nformats; i++)
				if (cam.formats[i].format_index == fm->format_index)
					fm->frame_index++;
			cam.nformats++;
		} else if (!strcmp(word, "control")) {
			struct control *c = &cam.controls[cam.ncontrols];
			char name[64];
			/* The count includes the name: 5 for a full line, 3 for auto_exposure with its two
			   numbers. */
			int n = sscanf(line, " control %63s %d %d %d %d", name, &c->min, &c->max, &c->res, &c->def);
			if (cam.ncontrols == MAX_CONTROLS || !(c->kind = kind_by_name(name)))
				die("%s:%u: unknown control %s", path, lineno, name);
			if (!strcmp(name, "auto_exposure")) {
				/* control auto_exposure MODES DEFAULT: modes as UVC's bitmap */
				if (n != 3)
					die("%s:%u: control auto_exposure MODES DEFAULT", path, lineno);
				/* The two numbers were read into min and max, so they are moved out before those
				   are overwritten. "control auto_exposure 9 1" ends as res 9 (modes 1 and 8), def
				   1, range 0 to 255. */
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
			strcpy(cam.picture, arg);
		} else if (!strcmp(word, "damage") && sscanf(line, " damage %u", &cam.damage_every) == 1) {
		} else if (strcmp(word, "product")) {
			/* A product line is accepted and ignored here. A picture or damage line without its
			   value also ends up at this error. */
			die("%s:%u: unknown line", path, lineno);
		}
	}
	fclose(f);
	if (!cam.nformats)
		die("%s: no format", path);
}



/* Needs nothing but read_camera(). auto_exposure (bit 1) and exposure_time_absolute (bit 3)
   together print as 0x00000a for the camera terminal. */
void print_bitmaps(void)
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
