/* The host's requests: probe/commit on the streaming interface, the controls
 * on the camera terminal and processing unit. */
#include "gadget.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

/* probe holds the last settled proposal, commit the choice that streaming uses. Both go through
   settle(), so they name a format the camera has. */
struct uvc_streaming_control probe, commit;
/* Kept after a stall so that the host can ask for the reason in a later request. */
static uint8_t request_error;
/* What the data stage of the pending SET_CUR is for. */
static struct { int streaming_selector; struct control *control; } pending;

/* Both indices must match. What settle() has filled in does match an entry, so its callers can use
   the result without a NULL check. */
struct format *format_of(const struct uvc_streaming_control *c)
{
	for (unsigned i = 0; i < cam.nformats; i++)
		if (cam.formats[i].format_index == c->bFormatIndex && cam.formats[i].frame_index == c->bFrameIndex)
			return &cam.formats[i];
	return NULL;
}

/* Clamps a probe to a format, frame and interval the camera has. */
void settle(struct uvc_streaming_control *c, const struct uvc_streaming_control *asked)
{
	uint8_t fi = asked->bFormatIndex, fr = asked->bFrameIndex;
	/* With two format kinds, a request for 0 becomes 1 and a request for 5 becomes 2. */
	fi = fi < 1 ? 1 : fi > cam.nformat_kinds ? (uint8_t)cam.nformat_kinds : fi;
	struct format *fm = NULL;
	/* Takes the format's first frame, then moves on while the index is not above the one asked
	   for. With three frames, 0 gives frame 1 and 9 gives frame 3. */
	for (unsigned i = 0; i < cam.nformats; i++)
		if (cam.formats[i].format_index == fi && (!fm || cam.formats[i].frame_index <= fr))
			fm = &cam.formats[i];
	/* An interval of 0 means no wish and keeps the default. Otherwise the nearest wins, and a tie
	   keeps the earlier: 400000 against 333333 and 666666 gives 333333. */
	uint32_t best = fm->intervals[0];
	for (unsigned i = 0; asked->dwFrameInterval && i < fm->nintervals; i++)
		if (labs((long)fm->intervals[i] - (long)asked->dwFrameInterval) <
		    labs((long)best - (long)asked->dwFrameInterval))
			best = fm->intervals[i];
	/* Cleared only now, after the last read of asked: callers may pass the same struct as both
	   arguments. */
	memset(c, 0, sizeof *c);
	c->bmHint = 1;
	c->bFormatIndex = fi;
	c->bFrameIndex = (uint8_t)fm->frame_index;
	c->dwFrameInterval = best;
	c->dwMaxVideoFrameSize = fm->width * fm->height * 2;
	c->dwMaxPayloadTransferSize = PAYLOAD_SIZE;
	c->bmFramingInfo = 3;
	c->bPreferedVersion = c->bMinVersion = c->bMaxVersion = 1;
}

/* A negative length makes the gadget stall the request. For a SET_CUR, the length without data
   tells it how many bytes to accept from the host. */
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

static void stall(uint8_t error)
{
	request_error = error;
	respond(NULL, -1);
}

static void streaming_request(const struct usb_ctrlrequest *req, unsigned length)
{
	unsigned selector = req->wValue >> 8;
	if (selector != UVC_VS_PROBE_CONTROL && selector != UVC_VS_COMMIT_CONTROL)
		return stall(UVC_ERR_INVALID_CONTROL);
	struct uvc_streaming_control c;
	switch (req->bRequest) {
	case UVC_SET_CUR:
		/* The values come in a later data event; handle_data() needs the selector to know whether
		   they are a probe or a commit. */
		pending.streaming_selector = (int)selector;
		return respond(NULL, (int)length);
	case UVC_GET_CUR:
		c = selector == UVC_VS_PROBE_CONTROL ? probe : commit;
		break;
	case UVC_GET_MIN:
	case UVC_GET_DEF:
	case UVC_GET_MAX:
		/* The limits are made by settling extreme indices: 0xff is cut down to the last frame, and
		   the zero interval picks that frame's default. */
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
	/* A host may ask for less than the whole struct, as with the shorter layout of older UVC
	   versions, and then gets its first bytes. */
	respond(&c, (int)(length < sizeof c ? length : sizeof c));
}

/* Nonzero while the control's automatic is in charge. A camera without that automatic leaves the
   control free. */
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
	/* wIndex carries the entity in its high byte and the interface in its low one; the selector is
	   the high byte of wValue. */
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
	/* Reached by the value reads only; the length and info answers return earlier and leave the
	   stored error as it was. */
	request_error = UVC_ERR_NONE;
	respond(&v, c->kind->size); /* little-endian, the host's order too */
}

static void control_data(struct control *c, const struct uvc_request_data *d)
{
	/* Starts at zero because one or two bytes may be copied in. The signed case then widens the
	   sign: bytes f6 ff read as 65526 and become -10. */
	int32_t v = 0;
	memcpy(&v, d->data, c->kind->size);
	if (c->kind->size == 2 && c->kind->is_signed)
		v = (int16_t)v;
	/* An exposure mode must be a single bit that the camera offers: with res 9, modes 1 and 8
	   pass, while 2, 4 and 9 do not. */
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

void handle_setup(const struct usb_ctrlrequest *req)
{
	unsigned length = req->wLength;
	/* A new setup packet ends whatever transfer came before, so a data stage that never arrived
	   must not be matched to this request. */
	pending.streaming_selector = 0;
	pending.control = NULL;
	if ((req->bRequestType & USB_TYPE_MASK) != USB_TYPE_CLASS ||
	    (req->bRequestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE)
		return stall(UVC_ERR_INVALID_REQUEST);
	if ((req->wIndex & 0xff) == STREAMING_INTERFACE)
		streaming_request(req, length);
	else
		control_request(req, length);
}

void handle_data(const struct uvc_request_data *d)
{
	if (pending.control) {
		struct control *c = pending.control;
		pending.control = NULL;
		return control_data(c, d);
	}
	if (!pending.streaming_selector)
		return;
	struct uvc_streaming_control asked;
	memset(&asked, 0, sizeof asked);
	/* Fields beyond what the host sent stay zero, and settle() reads a zero interval as no wish. */
	memcpy(&asked, d->data, (size_t)d->length < sizeof asked ? (size_t)d->length : sizeof asked);
	if (pending.streaming_selector == UVC_VS_PROBE_CONTROL) {
		settle(&probe, &asked);
	} else {
		/* Besides storing the choice, a commit sets the format on the output node. A refusal there
		   is logged and the camera carries on. */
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
