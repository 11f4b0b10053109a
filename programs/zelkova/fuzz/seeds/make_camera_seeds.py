#!/usr/bin/env python3
"""Makes the seeds of the main window's fuzz targets that are a camera's own replies.

    make_camera_seeds.py <build-dir>

Runs the project's simulated camera (<build-dir>/bin/camsim) at each of a few software levels on a
loopback address, asks it what the main window and the calibration ask, and writes the replies as
the fuzz targets read them: configfile/ a configuration file saved from the camera ("SHOW CONFIG",
CR LF), calibration/ and recorddisplay/ the reply lines of the calibration queries; setuprules/ and
verification/ the camera's level as a byte, then the parameters of each setting the listing shows
(all of them, or those of the Symbology window); setuphelpers/ a byte that lets the link queue every
line, then the lines of a real "DIR" exchange, twice. The files in the folders beside this script
were made with it; the hand-written ones stay as they are.
"""
import os
import socket
import subprocess
import sys
import time

ADDRESS = "127.0.0.77"
PORT = 49195
HERE = os.path.dirname(os.path.abspath(__file__))


def ask(sock, command):
    """The reply lines of one command, up to and including its status line."""
    sock.sendall(command.encode("latin-1") + b"\r")
    word = command.split(" ")[0]
    data = b""
    lines = []
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        while b"\r\n" in data:
            line, data = data.split(b"\r\n", 1)
            lines.append(line.decode("latin-1"))
            if line.decode("latin-1").startswith("!" + word):
                return lines
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    raise RuntimeError("no status line for " + command)


def with_camera(camsim, level, body):
    proc = subprocess.Popen([camsim, "--address", ADDRESS, "--command-port", str(PORT), "--query-port", "0",
                             "--image-port", "0", "--report-port", "0", "--no-udp", "--rate", "0",
                             "--level", str(level), "--name", "SEEDCAM"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                sock = socket.create_connection((ADDRESS, PORT), timeout=5)
                break
            except OSError:
                time.sleep(0.1)
        else:
            raise RuntimeError("camsim did not listen")
        with sock:
            body(sock)
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def write(folder, name, data):
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data.encode("latin-1"))


# The settings the Symbology window reads (symbologies, verification, light channels, ranges).
SYMBOLOGY_WORDS = ("BARCODE", "NUMBC", "NUMDM", "VERIFY", "LIGHT_CTL", "ILLUM", "XLIGHTCHANNELS", "WAVELENGTH",
                   "XLIGHTCHANNEL_0_ALIASNAME", "XLIGHTCHANNEL_1_ALIASNAME", "GRADE")


def parameters(lines, words=None):
    """The parameters of each listing line (after its first blank), of the given words only if any."""
    out = []
    for line in lines:
        word, _, params = line.partition(" ")
        if words is None or word in words:
            out.append(params)
    return out


def main():
    camsim = os.path.join(sys.argv[1], "bin", "camsim")
    for level in (5, 10):
        def listing(sock, level=level):
            lines = [l for l in ask(sock, "SHOW CONFIG") if not l.startswith("!SHOW")]
            write("configfile", "show_config_level%d.ccf" % level, "".join(l + "\r\n" for l in lines if l))
            lines = [l for l in lines if l]
            write("setuprules", "show_config_params_level%d" % level, chr(level) + "\n".join(parameters(lines)))
            write("verification", "symbology_params_level%d" % level,
                  chr(level) + "\n".join(parameters(lines, SYMBOLOGY_WORDS)))
        with_camera(camsim, level, listing)

    def pid_listing(sock):
        ask(sock, "CONTROL")
        for store in ("STORE 2", "STORE 7"):
            ask(sock, store)
        replies = ask(sock, "DIR") + ask(sock, "DIR")
        write("setuphelpers", "dir_twice_level10", chr(63) + "\n".join(replies))
    with_camera(camsim, 10, pid_listing)

    def calibration(sock):
        replies = []
        for query in ("TRIG ?", "NUMBC ?", "NUMDM ?", "VERIFY ?", "LIGHT_CTL ?", "CALIBRATED ?",
                      "CALIBRATED_STRING ?"):
            replies += ask(sock, query)
        write("calibration", "calibration_queries_level10", "\n".join(replies))
        status = [l for l in replies if l.startswith("CALIBRATED")]
        write("recorddisplay", "calibration_status_level10", "5 1 1 5 1200 1187\n" + "\n".join(status))
    with_camera(camsim, 10, calibration)


if __name__ == "__main__":
    main()
