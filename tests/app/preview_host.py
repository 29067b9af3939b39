# A dialog holding a preview box, as a settings program shows one: a Tk
# dialog ("tk") or a window of plain Xlib calls ("xlib"). It prints the
# box's window id and the dialog's top window id on one line once the box
# exists, then takes one command a line from its standard input:
#   show      maps the dialog (again)
#   iconify   asks the window manager to minimise it
#   withdraw  withdraws it (unmapped, and the window manager told)
#   destroy   destroys the dialog; the program goes on
#   quit      ends the program (its windows go with its connection)
# and answers each with "done COMMAND". With --show-after SECONDS the
# dialog is built unmapped and shown that late; with --iconic it is shown
# minimised.
import argparse
import sys

parser = argparse.ArgumentParser()
parser.add_argument("toolkit", choices=["tk", "xlib"])
parser.add_argument("--show-after", type=float, default=0.0)
parser.add_argument("--iconic", action="store_true")
parser.add_argument("--title", default="Preview Host")
args = parser.parse_args()


def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def run_tk():
    import tkinter as tk

    root = tk.Tk()
    root.title(args.title)
    root.withdraw()
    box = tk.Frame(root, width=320, height=240, bg="black")
    box.pack(padx=20, pady=20)
    root.update_idletasks()
    # Tk's top window is a wrapper around the toplevel it shows, made with
    # it: the window on the root.
    from Xlib import display

    wrapper = display.Display().create_resource_object("window", root.winfo_id()).query_tree().parent.id
    answer("%d %d" % (box.winfo_id(), wrapper))

    def show():
        if args.iconic:
            root.iconify()
        else:
            root.deiconify()

    root.after(int(args.show_after * 1000), show)

    def command(*_):
        line = sys.stdin.readline()
        word = line.strip()
        if not line or word == "quit":
            root.destroy()
            return
        if word == "show":
            root.deiconify()
        elif word == "iconify":
            root.iconify()
        elif word == "withdraw":
            root.withdraw()
        elif word == "destroy":
            root.tk.deletefilehandler(sys.stdin)
            root.destroy()
            answer("done destroy")
            # The program goes on without its dialog until told to quit.
            sys.stdin.readline()
            return
        root.update_idletasks()
        answer("done " + word)

    root.tk.createfilehandler(sys.stdin, tk.READABLE, command)
    root.mainloop()


def run_xlib():
    import select
    from Xlib import X, Xutil, display

    d = display.Display()
    screen = d.screen()
    top = screen.root.create_window(
        50, 50, 360, 280, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
        background_pixel=screen.white_pixel, event_mask=X.StructureNotifyMask)
    top.set_wm_name(args.title)
    top.set_wm_hints(flags=Xutil.StateHint,
                     initial_state=Xutil.IconicState if args.iconic else Xutil.NormalState)
    box = top.create_window(20, 20, 320, 240, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                            background_pixel=screen.black_pixel)
    box.map()
    d.sync()
    answer("%d %d" % (box.id, top.id))

    def withdraw():
        # Xlib's XWithdrawWindow: unmapped, and the window manager told.
        from Xlib.protocol import event
        top.unmap()
        d.send_event(screen.root, event.UnmapNotify(window=top, event=screen.root, from_configure=False),
                     event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)

    def iconify():
        from Xlib.protocol import event
        change = d.intern_atom("WM_CHANGE_STATE")
        d.send_event(screen.root,
                     event.ClientMessage(window=top, client_type=change, data=(32, [Xutil.IconicState, 0, 0, 0, 0])),
                     event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)

    import time
    show_at = time.monotonic() + args.show_after
    shown = False
    while True:
        d.flush()
        wait = max(0.0, show_at - time.monotonic()) if not shown else None
        ready, _, _ = select.select([sys.stdin, d.display.socket], [], [], wait)
        while d.pending_events():
            d.next_event()
        if not shown and time.monotonic() >= show_at:
            top.map()
            shown = True
        if sys.stdin not in ready:
            continue
        line = sys.stdin.readline()
        word = line.strip()
        if not line or word == "quit":
            return
        if word == "show":
            top.map()
        elif word == "iconify":
            iconify()
        elif word == "withdraw":
            withdraw()
        elif word == "destroy":
            top.destroy()
        d.sync()
        answer("done " + word)


if args.toolkit == "tk":
    run_tk()
else:
    run_xlib()
