#!/usr/bin/env python3
"""End-to-end test of the folivane window in a real X server.

Starts its own Xvfb on a free display and its own session bus (it runs itself again under
dbus-run-session), starts the built program as a user would, finds the widgets through the
accessibility bus (AT-SPI), clicks and types with xdotool, drives the toolkit's real file
dialogs by typing paths, reads and dismisses the real message boxes, checks the text files and
the console lines, cancels a batch from its progress dialog, presses the links with a fake xdg-open first on PATH, and closes the window.

Every wait polls a condition against a deadline. Needs no display, no stdin and no desktop.

    window_e2e.py --folivane BIN --fixtures DIR --maker-url URL --sponsor-url URL [--screenshot PNG]
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

IN_SESSION = "FOLIVANE_E2E_IN_SESSION"
# Seconds for any one thing to happen. Only a broken run waits this long; a shared CI machine
# under full load took more than 30 s to start the window and put it on the accessibility bus.
DEADLINE = 120.0


class Failure(Exception):
    pass


def wait_for(what, condition, timeout=DEADLINE, interval=0.05):
    """Polls condition() until it gives something true; returns that, or fails after timeout."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the accessibility tree changes under our feet
            last_error = error
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what}" +
                          (f" (last error: {last_error})" if last_error else ""))
        time.sleep(interval)


def start_xvfb():
    """Starts Xvfb on a display it picks itself; returns (process, display name)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    end = time.monotonic() + DEADLINE
    while not number.endswith(b"\n"):
        remaining = end - time.monotonic()
        if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
            xvfb.kill()
            raise Failure("Xvfb did not say which display it took")
        chunk = os.read(read_end, 16)
        if not chunk:
            raise Failure(f"Xvfb ended with status {xvfb.wait()}")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class Desktop:
    """The X display and the accessibility tree of one running program."""

    def __init__(self, display):
        import pyatspi
        self.pyatspi = pyatspi
        self.display = display
        self.app = None

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, stdin=subprocess.DEVNULL,
                       env=dict(os.environ, DISPLAY=self.display))

    def find_app(self, name):
        def look():
            registry_desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(registry_desktop.childCount):
                child = registry_desktop.getChildAtIndex(i)
                if child is not None and child.name == name:
                    return child
            return None
        self.app = wait_for(f"the application {name!r} on the accessibility bus", look)
        return self.app

    def find_all(self, predicate, root=None):
        found = []

        def walk(node):
            if node is None:
                return
            if predicate(node):
                found.append(node)
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i))
        walk(root or self.app)
        return found

    def find(self, role, name=None, root=None, visible=True):
        def matches(node):
            if node.getRoleName() != role or (name is not None and node.name != name):
                return False
            return not visible or node.getState().contains(self.pyatspi.STATE_SHOWING)
        nodes = self.find_all(matches, root)
        return nodes[0] if nodes else None

    def wait_find(self, role, name=None, root=None):
        return wait_for(f"a {role} named {name!r}", lambda: self.find(role, name, root))

    def extents(self, node):
        box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def click(self, node, button=1):
        x, y, width, height = self.extents(node)
        if width <= 0 or height <= 0:
            raise Failure(f"{node.name!r} has no area to click on")
        self.xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2))
        self.xdotool("click", str(button))

    def focused(self, role, root):
        return self.find_all(lambda n: n.getRoleName() == role and
                             n.getState().contains(self.pyatspi.STATE_FOCUSED), root)


def run_in_dialog(desk, button_text, dialog_title, typed):
    """Presses the button, types into the dialog's file-name field, and confirms with Enter."""
    desk.click(desk.wait_find("push button", button_text))
    dialog = desk.wait_find("dialog", dialog_title)
    # The file-name field has the keyboard when the dialog opens.
    wait_for("the file-name field to have the keyboard", lambda: desk.focused("text", dialog))
    desk.xdotool("type", "--delay", "10", typed)
    wait_for("the typed text in the file-name field",
             lambda: any(f.queryText().getText(0, -1) == typed
                         for f in desk.focused("text", dialog)))
    desk.xdotool("key", "Return")
    wait_for(f"the dialog {dialog_title!r} to close",
             lambda: desk.find("dialog", dialog_title) is None)


def answer_box(desk, title):
    """Waits for the message box of that title, returns its message, and presses its OK."""
    box = desk.wait_find("alert", title)
    labels = desk.find_all(lambda n: n.getRoleName() == "label" and n.name, box)
    buttons = desk.find_all(lambda n: n.getRoleName() == "push button", box)
    texts = [label.name for label in labels]
    if len(buttons) != 1 or buttons[0].name != "OK":
        raise Failure(f"box {title!r} has buttons {[b.name for b in buttons]}, not one OK")
    desk.click(buttons[0])
    wait_for(f"the box {title!r} to close", lambda: desk.find("alert", title) is None)
    return texts


def expect(what, actual, expected):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def descendants(pid):
    """The process ids of every living descendant of pid."""
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                # The parent's id follows the command name, which is in parentheses.
                parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            pass  # ended meanwhile
    found = []
    wanted = {pid}
    while wanted:
        children = [child for child, parent in parents.items() if parent in wanted]
        found += children
        wanted = set(children)
    return found


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def top_level_windows(display):
    """The X windows on the screen's root: (id, title, whether mapped)."""
    from Xlib import X, display as xdisplay
    conn = xdisplay.Display(display)
    try:
        found = []
        for window in conn.screen().root.query_tree().children:
            found.append((window.id, window.get_wm_name(),
                          window.get_attributes().map_state == X.IsViewable))
        return found
    finally:
        conn.close()


def close_window(display, title):
    """Asks the shown window of that title to close, as a window manager's close button does."""
    from Xlib import X, display as xdisplay, protocol
    shown = [id for id, name, mapped in top_level_windows(display) if name == title and mapped]
    if len(shown) != 1:
        raise Failure(f"{len(shown)} shown windows named {title!r}: "
                      f"{top_level_windows(display)}")
    conn = xdisplay.Display(display)
    try:
        window = conn.create_resource_object("window", shown[0])
        event = protocol.event.ClientMessage(
            window=window, client_type=conn.intern_atom("WM_PROTOCOLS"),
            data=(32, [conn.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        conn.flush()
    finally:
        conn.close()


def close_until_ended(display, title, program, deadline):
    """Asks the window to close until its program ends, as a user presses close again; the
    number of requests. Without a window manager, about one run in ten under load left the first
    close request unanswered, for reasons not found, so a request goes out every few seconds
    while the window is shown. Beside a machine loaded three times over, ten requests in 30 s
    once went unanswered too: the program's main loop can be held up for longer than that (Qt's
    accessibility bridge waits up to D-Bus's 25 s for an answer), so the deadline must be far
    beyond it. A program that hides its window but does not end still fails."""
    requests = 0
    end = time.monotonic() + deadline
    while program.poll() is None and time.monotonic() < end:
        if any(name == title and mapped for _, name, mapped in top_level_windows(display)):
            close_window(display, title)
            requests += 1
        try:
            program.wait(timeout=3)
        except subprocess.TimeoutExpired:
            pass
    if program.poll() is None:
        raise Failure(f"the program did not end after {requests} requests to close its "
                      f"window; windows on the screen: {top_level_windows(display)}")
    return requests


def save_screenshot(display, area, path):
    """Saves that area of the screen as a PNG file (24-bit TrueColor screen)."""
    import struct
    import zlib
    from Xlib import X, display as xdisplay
    x, y, width, height = area
    conn = xdisplay.Display(display)
    try:
        image = conn.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    finally:
        conn.close()
    pixels = image.data  # four bytes a pixel: blue, green, red, unused
    rows = bytearray()
    for row in range(height):
        rows.append(0)  # no filter
        line = pixels[row * width * 4:(row + 1) * width * 4]
        for i in range(0, len(line), 4):
            rows += bytes((line[i + 2], line[i + 1], line[i]))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def test(args, work, display):
    inputs = os.path.join(work, "in")
    out = os.path.join(work, "out")
    fake_bin = os.path.join(work, "bin")
    runtime = os.path.join(work, "runtime")
    for folder in (inputs, out, fake_bin):
        os.makedirs(folder)
    os.makedirs(runtime, mode=0o700)
    pdfs = {"hello.pdf": "hello.pdf", "not-a-pdf.pdf": "not-a-pdf.pdf",
            "two columns.pdf": "two-columns.pdf"}
    for name, fixture in pdfs.items():
        shutil.copy(os.path.join(args.fixtures, fixture), os.path.join(inputs, name))
    chosen = [os.path.join(inputs, name) for name in ("hello.pdf", "not-a-pdf.pdf",
                                                      "two columns.pdf")]
    # A PDF the reader works on for minutes (it would be stopped after 120 s).
    shutil.copy(os.path.join(args.fixtures, "hostile", "qpdf-shared-unnamed-field.pdf"),
                os.path.join(inputs, "slow.pdf"))
    slow_batch = [chosen[0], os.path.join(inputs, "slow.pdf"), chosen[2]]

    # The browser launcher Qt calls on a desktop without its own: it records what it is given.
    opened = os.path.join(work, "opened.txt")
    xdg_open = os.path.join(fake_bin, "xdg-open")
    with open(xdg_open, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$*" >> "$FOLIVANE_E2E_OPENED"\n')
    os.chmod(xdg_open, 0o755)

    desk = Desktop(display)
    # Bring up the accessibility bus before the program starts, so that it finds it.
    desk.pyatspi.Registry.getDesktop(0)

    console_path = os.path.join(work, "console.txt")
    errors_path = os.path.join(work, "errors.txt")
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               PATH=fake_bin + os.pathsep + os.environ.get("PATH", ""),
               FOLIVANE_E2E_OPENED=opened, XDG_RUNTIME_DIR=runtime)
    env.pop("QT_SCALE_FACTOR", None)
    with open(console_path, "wb") as console, open(errors_path, "wb") as errors:
        # Arguments are ignored: the window starts with nothing chosen all the same.
        program = subprocess.Popen([args.folivane, "--help", chosen[0]], env=env, cwd=work,
                                   stdin=subprocess.DEVNULL, stdout=console, stderr=errors)
    try:
        desk.find_app("folivane")
        window = desk.wait_find("filler", "Folivane")
        expect("window size", desk.extents(window)[2:], (400, 300))
        desk.wait_find("label", "No file selected")
        desk.wait_find("label", "No directory selected")
        if args.screenshot:
            save_screenshot(display, desk.extents(window), args.screenshot)

        # Nothing chosen: only the warning about the files.
        desk.click(desk.wait_find("push button", "Convert to Text"))
        expect("warning", answer_box(desk, "No file selected"),
               ["Please select at least one PDF file."])

        # Three files in the real dialog, typed as quoted full paths.
        run_in_dialog(desk, "Select PDF Files", "Select PDF Files",
                      " ".join(f'"{path}"' for path in chosen))
        desk.wait_find("label", "3 file(s) selected")

        # Files but no folder: the warning about the folder.
        desk.click(desk.wait_find("push button", "Convert to Text"))
        expect("warning", answer_box(desk, "No directory selected"),
               ["Please select a directory to save the text files."])

        run_in_dialog(desk, "Select Save Directory", "Select Directory to Save Text Files", out)
        desk.wait_find("label", "Save Directory: " + out)

        # The batch: the broken file gets an error box, the others are written, then "Done".
        desk.click(desk.wait_find("push button", "Convert to Text"))
        error = answer_box(desk, "Error")
        prefix = f"Error converting {chosen[1]}: "
        if len(error) != 1 or not error[0].startswith(prefix) or error[0] == prefix:
            raise Failure(f"error box says {error!r}, not {prefix!r} and a message")
        expect("last box", answer_box(desk, "Done"), ["PDF to Text conversion completed."])

        hello_txt = os.path.join(out, "hello.txt")
        columns_txt = os.path.join(out, "two columns.txt")
        with open(hello_txt, "rb") as f:
            expect("hello.txt", f.read(), b"\n--- Page 1 ---\nHello, world.\nSecond line.\n\n")
        with open(columns_txt, "rb") as f:
            columns = f.read().decode("utf-8")
        for page in (1, 2, 3):
            if f"\n--- Page {page} ---\n" not in columns:
                raise Failure(f"page {page} is missing from {columns_txt}")
        expect("files written", sorted(os.listdir(out)), ["hello.txt", "two columns.txt"])
        expect("console lines", read_lines(console_path),
               [f"Converted {chosen[0]} to {hello_txt}",
                f"Converted {chosen[2]} to {columns_txt}"])
        # The choice stays for another run.
        desk.wait_find("label", "3 file(s) selected")

        # A batch with a PDF that keeps the reader busy for minutes: after a second the progress
        # dialog names it, and Cancel ends its worker at once and skips the rest.
        slow_out = os.path.join(work, "slow-out")
        os.makedirs(slow_out)
        run_in_dialog(desk, "Select PDF Files", "Select PDF Files",
                      " ".join(f'"{path}"' for path in slow_batch))
        desk.wait_find("label", "3 file(s) selected")
        run_in_dialog(desk, "Select Save Directory", "Select Directory to Save Text Files",
                      slow_out)
        desk.wait_find("label", "Save Directory: " + slow_out)
        # The engine that serves the workers runs as long as the window.
        engine = set(descendants(program.pid))
        desk.click(desk.wait_find("push button", "Convert to Text"))
        progress = desk.wait_find("dialog", "Converting")
        desk.wait_find("label", "Converting 2 of 3: slow.pdf", root=progress)
        workers = wait_for("the slow PDF's worker",
                           lambda: set(descendants(program.pid)) - engine)
        desk.click(desk.wait_find("push button", "Cancel", root=progress))
        expect("box after Cancel", answer_box(desk, "Done"),
               ["PDF to Text conversion cancelled. 1 of 3 files were converted."])
        expect("files written before Cancel", os.listdir(slow_out), ["hello.txt"])
        wait_for("the cancelled worker to end", lambda: not any(alive(p) for p in workers))

        # Links open on a press of the primary button only.
        maker = desk.wait_find("label", args.maker_name)
        sponsor = desk.wait_find("label", "Sponsored by " + args.sponsor_name)
        desk.click(maker)
        wait_for("the maker's page", lambda: len(read_lines(opened)) >= 1)
        desk.click(sponsor, button=3)
        desk.click(maker)
        wait_for("the maker's page again", lambda: len(read_lines(opened)) >= 2)
        desk.click(sponsor)
        wait_for("the sponsor's page", lambda: len(read_lines(opened)) >= 3)
        expect("pages opened (the secondary button opens nothing)", read_lines(opened),
               [args.maker_url, args.maker_url, args.sponsor_url])

        # Closing the window ends the program normally.
        requests = close_until_ended(display, "Folivane", program, 4 * DEADLINE)
        if requests > 1:
            print(f"note: the window closed on request {requests}", file=sys.stderr)
        expect("exit status", program.returncode, 0)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        with open(errors_path, encoding="utf-8", errors="replace") as f:
            errors_text = f.read()
        if errors_text.strip():
            print("folivane's standard error:\n" + errors_text, file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folivane", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--maker-name", required=True)
    parser.add_argument("--maker-url", required=True)
    parser.add_argument("--sponsor-name", required=True)
    parser.add_argument("--sponsor-url", required=True)
    parser.add_argument("--screenshot", help="save a picture of the window at start-up here")
    args = parser.parse_args()
    args.folivane = os.path.abspath(args.folivane)
    args.fixtures = os.path.abspath(args.fixtures)
    if args.screenshot:
        args.screenshot = os.path.abspath(args.screenshot)

    if os.environ.get(IN_SESSION) != "1":
        # A session bus of our own, which starts the accessibility bus on demand and goes away
        # with everything on it when the test ends.
        env = dict(os.environ, **{IN_SESSION: "1"})
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
            env.pop(name, None)
        os.execvpe("dbus-run-session",
                   ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                    *sys.argv[1:]], env)

    work = tempfile.mkdtemp(prefix="folivane-e2e-")
    xvfb, display = start_xvfb()
    os.environ["DISPLAY"] = display  # for the accessibility bus, started on demand
    try:
        test(args, work, display)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS: the window converted, warned, reported and opened links as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
