"""An X server seen by its clients: windows found and read with xdotool,
xwininfo and xprop, the clipboard through xclip, the screen through
ImageMagick's import, and pictures as binary PPM."""

import ctypes
import subprocess

from harness.cases import Failure, check
from harness.processes import tool


class Picture:
    """An RGB picture read from a binary PPM (P6, maxval 255)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob):
        fields, pos = [], 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        if magic != b"P6" or maxval != 255:
            raise Failure(f"unexpected PPM header {fields!r}")
        pos += 1
        data = blob[pos:pos + width * height * 3]
        if len(data) != width * height * 3:
            raise Failure("truncated PPM")
        return cls(width, height, data)

    def __eq__(self, other):
        return (self.width, self.height, self.data) == (other.width, other.height, other.data)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.data[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h)]
        return Picture(w, h, b"".join(rows))


def png_size(png):
    """Width and height of a PNG, from its header."""
    check(png.startswith(b"\x89PNG\r\n\x1a\n"), f"the clipboard holds no PNG ({png[:16]!r})")
    return int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")


class XClient:
    """The X server of env's DISPLAY, as its clients see it."""

    TOOLS = ("xdotool", "xclip", "import", "convert", "xwininfo", "xprop")

    def __init__(self, env):
        self.env = env
        self.display = env["DISPLAY"]
        self.tools = {t: tool(t) for t in self.TOOLS}

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=30, **kwargs)

    def xdotool(self, *args):
        result = self.run([self.tools["xdotool"], *[str(a) for a in args]])
        return result.stdout.decode(errors="replace")

    def visible_windows(self, pattern):
        """Ids of mapped windows whose name matches the regular expression."""
        out = self.xdotool("search", "--onlyvisible", "--name", pattern)
        return [int(w) for w in out.split()]

    def focus(self):
        """The window with the input focus; None when no X window has it (a
        Wayland client's, under XWayland)."""
        out = self.xdotool("getwindowfocus").split()
        return int(out[0]) if out else None

    def window_title(self, window):
        return self.xdotool("getwindowname", window).rstrip("\n")

    def window_geometry(self, window):
        """Client area (x, y, width, height) on the screen, from xwininfo."""
        out = self.run([self.tools["xwininfo"], "-id", str(window)]).stdout.decode()
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def window_property(self, window, name):
        return self.run([self.tools["xprop"], "-id", str(window), name]).stdout.decode()

    def screenshot(self):
        blob = self.run([self.tools["import"], "-window", "root", "-depth", "8", "ppm:-"]).stdout
        return Picture.from_ppm(blob)

    def save_png(self, picture, path):
        ppm = b"P6\n%d %d\n255\n" % (picture.width, picture.height) + picture.data
        subprocess.run([self.tools["convert"], "ppm:-", path], input=ppm, capture_output=True, timeout=30)
        return path

    def clipboard_targets(self):
        result = self.run([self.tools["xclip"], "-selection", "clipboard", "-t", "TARGETS", "-o"])
        return result.stdout.decode(errors="replace").split()

    def clipboard_png(self):
        return self.run([self.tools["xclip"], "-selection", "clipboard", "-t", "image/png", "-o"]).stdout

    def clipboard_image(self):
        png = self.clipboard_png()
        check(png.startswith(b"\x89PNG"), f"clipboard image/png is not a PNG ({png[:16]!r})")
        ppm = subprocess.run([self.tools["convert"], "png:-", "-depth", "8", "ppm:-"], input=png,
                             capture_output=True, timeout=30).stdout
        return Picture.from_ppm(ppm)

    def send_close_request(self, window):
        """What a window manager's close box does: WM_DELETE_WINDOW."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

        dpy = x11.XOpenDisplay(self.display.encode())
        check(dpy, f"cannot open display {self.display}")
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = window
            event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            event.l[1] = 0  # CurrentTime
            check(x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)), "XSendEvent failed")
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)
