"""libX11 through ctypes, for the benchmarks' own window handling."""


class X11:
    """Input focus and the close button through libX11 itself: spawning xdotool for
    each would be the slowest step of a round, and libX11 reaches the session's
    server the way the program does (python-xlib's own socket path does not always)."""

    def __init__(self, display: str):
        import ctypes
        self.c = ctypes
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.protocols = self.x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.delete = self.x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)

    def focus(self, wid: int) -> None:
        self.x11.XSetInputFocus(self.dpy, wid, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.x11.XSync(self.dpy, 0)

    def close(self, wid: int) -> None:
        """WM_DELETE_WINDOW, as a window manager sends it for the close button."""
        c = self.c

        class ClientMessage(c.Structure):
            _fields_ = [("type", c.c_int), ("serial", c.c_ulong), ("send_event", c.c_int),
                        ("display", c.c_void_p), ("window", c.c_ulong),
                        ("message_type", c.c_ulong), ("format", c.c_int),
                        ("data", c.c_long * 5), ("pad", c.c_long * 12)]
        ev = ClientMessage(type=33, window=wid, message_type=self.protocols, format=32)
        ev.data[0], ev.data[1] = self.delete, 0
        self.x11.XSendEvent(self.dpy, wid, 0, 0, c.byref(ev))
        self.x11.XSync(self.dpy, 0)


def close_until_hidden(x: X11, session, wid: int, timeout: float = 60.0) -> None:
    """The close button until the window is unmapped; asks again if a close got lost."""
    from session import wait_until

    def mapped() -> bool:
        info = session.window_info(wid)
        return bool(info and info.mapped)

    def closed() -> bool:
        x.close(wid)
        try:
            return wait_until(lambda: not mapped(), timeout=3, interval=0.02)
        except TimeoutError:
            return False
    wait_until(closed, timeout=timeout, interval=0, what="the window hidden")
