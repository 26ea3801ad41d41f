"""A StatusNotifierWatcher of the test's own, and a client of status icons.

As a program (python3 sni_watcher.py) it owns org.kde.StatusNotifierWatcher on
the session bus of $DBUS_SESSION_BUS_ADDRESS, takes RegisterStatusNotifierItem
calls and forgets an item when its bus name goes away. Every registration is
appended to the file named by $SNI_WATCHER_LOG as a JSON line
{"service": <name as given>, "sender": <unique name>, "menu": "ok" | "none" | <D-Bus error>},
where "menu" tells whether the item's menu answered GetLayout right at registration.

From a test:

    watcher = start_watcher(s)                 # s: a session.Session
    item = wait_for_item(s, watcher)           # a StatusIcon client of the first item
    item.properties()["ToolTip"], item.layout(), item.click(id), item.activate()
"""

from __future__ import annotations

import json
import os
import sys
from pathlib import Path

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


# -- the watcher process ------------------------------------------------------

def serve() -> None:
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log_path = Path(os.environ["SNI_WATCHER_LOG"])

    class Watcher(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, WATCHER_PATH)
            self.items: dict[str, str] = {}  # "service/path" -> owner
            bus.add_signal_receiver(self._owner_changed, "NameOwnerChanged",
                                    "org.freedesktop.DBus")

        def _owner_changed(self, name, old, new):
            if new:
                return
            for key, owner in list(self.items.items()):
                if owner in (name, old):
                    del self.items[key]
                    self.StatusNotifierItemUnregistered(key)

        @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            if service.startswith("/"):
                key = f"{sender}{service}"
            else:
                key = f"{service}/StatusNotifierItem"
            self.items[key] = sender
            entry = {"service": str(service), "sender": str(sender),
                     "menu": self._read_menu(*key.split("/", 1))}
            with log_path.open("a") as log:
                log.write(json.dumps(entry) + "\n")
            self.StatusNotifierItemRegistered(key)

        @staticmethod
        def _read_menu(owner: str, path: str) -> str:
            """What a panel does on hearing of an item: read its menu at once."""
            try:
                item = bus.get_object(owner, "/" + path, introspect=False)
                menu = item.Get(ITEM_INTERFACE, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
                if str(menu) == "/":
                    return "none"
                bus.get_object(owner, menu, introspect=False).GetLayout(
                    0, -1, dbus.Array([], signature="s"), dbus_interface=MENU_INTERFACE)
                return "ok"
            except dbus.DBusException as error:
                return error.get_dbus_name() or str(error)

        @dbus.service.method(WATCHER, in_signature="s", out_signature="")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemRegistered(self, key):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemUnregistered(self, key):
            pass

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, prop):
            return self.GetAll(interface)[prop]

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return {
                "RegisteredStatusNotifierItems": dbus.Array(sorted(self.items), signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0),
            }

    watcher = Watcher()
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # released when dropped
    GLib.MainLoop().run()
    del name, watcher


# -- helpers for tests --------------------------------------------------------

class WatcherProcess:
    def __init__(self, app, log: Path):
        self.app = app
        self.log = log

    def registrations(self) -> list[dict]:
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line]

    def stop(self, session) -> None:
        session.stop_app(self.app)


def start_watcher(session, name: str = "sni-watcher") -> WatcherProcess:
    """Starts the watcher in the session and waits until it owns its name."""
    from session import wait_until
    log = session.tmp / f"{name}.jsonl"
    app = session.spawn([sys.executable, str(Path(__file__).resolve())], name=name,
                        env={"SNI_WATCHER_LOG": str(log), "PYTHONDONTWRITEBYTECODE": "1"})
    bus = connect(session)
    wait_until(lambda: not app.running() or bus.name_has_owner(WATCHER), what="the watcher")
    if not app.running():
        raise RuntimeError("the watcher ended: " + app.stderr())
    return WatcherProcess(app, log)


def connect(session):
    import dbus
    return dbus.bus.BusConnection(session.bus_address)


class StatusIcon:
    """A client of one registered StatusNotifierItem and its dbusmenu."""

    def __init__(self, bus, service: str, path: str = "/StatusNotifierItem"):
        self.bus = bus
        self.service = service
        self.path = path

    def _item(self):
        return self.bus.get_object(self.service, self.path, introspect=False)

    def properties(self) -> dict:
        import dbus
        props = dbus.Interface(self._item(), dbus.PROPERTIES_IFACE)
        return unwrap(props.GetAll(ITEM_INTERFACE))

    def activate(self, x: int = 0, y: int = 0) -> None:
        import dbus
        dbus.Interface(self._item(), ITEM_INTERFACE).Activate(x, y)

    def secondary_activate(self, x: int = 0, y: int = 0) -> None:
        import dbus
        dbus.Interface(self._item(), ITEM_INTERFACE).SecondaryActivate(x, y)

    def context_menu(self, x: int = 0, y: int = 0) -> None:
        import dbus
        dbus.Interface(self._item(), ITEM_INTERFACE).ContextMenu(x, y)

    def _menu(self):
        import dbus
        path = str(self.properties()["Menu"])
        return dbus.Interface(self.bus.get_object(self.service, path, introspect=False),
                              MENU_INTERFACE)

    def layout(self) -> list[dict]:
        """The top level of the menu: one dict per entry with its id and properties."""
        import dbus
        _revision, (_root, _props, children) = self._menu().GetLayout(
            dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"))
        entries = []
        for child in children:
            child_id, props, _grandchildren = child
            entries.append({"id": int(child_id), **unwrap(props)})
        return entries

    def click(self, menu_id: int) -> None:
        import dbus
        self._menu().Event(dbus.Int32(menu_id), "clicked", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(0))

    def menu_id(self, label: str) -> int:
        for entry in self.layout():
            if entry.get("label") == label:
                return entry["id"]
        raise KeyError(label)


def unwrap(value):
    """dbus-python values to plain Python ones (bytes for arrays of bytes)."""
    import dbus
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32,
                          dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Byte):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Array):
        if value.signature == "y":
            return bytes(value)
        return [unwrap(v) for v in value]
    if isinstance(value, dbus.ByteArray):
        return bytes(value)
    if isinstance(value, dbus.Struct):
        return tuple(unwrap(v) for v in value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): unwrap(v) for k, v in value.items()}
    return value


def wait_for_item(session, watcher: WatcherProcess, count: int = 1, timeout: float = 60.0):
    """The item of the `count`-th registration, once it arrives."""
    from session import wait_until
    regs = wait_until(lambda: len(watcher.registrations()) >= count and watcher.registrations(),
                      timeout, what=f"registration {count} with the watcher")
    reg = regs[count - 1]
    # A panel reads the menu as soon as it hears of the item; it must be there by then.
    if reg.get("menu") != "ok":
        raise AssertionError(f"the item's menu did not answer at registration: {reg.get('menu')}")
    service = reg["service"]
    if service.startswith("/"):
        return StatusIcon(connect(session), reg["sender"], service)
    return StatusIcon(connect(session), service)


if __name__ == "__main__":
    serve()
