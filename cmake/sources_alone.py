#!/usr/bin/env python3
"""cmake/sources_alone.py [--tests] <build-dir> [jobs]: checks that every C++ file of the tree (with
--tests: every file of the tests, fuzz targets, benchmarks, demonstration programs and their
shared support) compiles on its own, each with the command its build gives it
(<build-dir>/compile_commands.json, made with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
-DNORVALE_UNITY=OFF), as a syntax check only (-fsyntax-only): parsing is what a missing #include
breaks, and without code generation it costs a fraction of a compile. The builds themselves may
never see a file alone: a unity batch hands it the headers its neighbours include, a precompiled
header those of the whole set.

A file built into several targets is checked once, with its first command; files the build
generates (moc, string tables) are left out. The build's generated headers must exist (the target
norvale_generated). Prints each file that fails with the compiler's messages and exits 1; prints
one line with the count and the time otherwise."""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import time


def syntax_only(command):
    """The compile command with its output, dependency file and launcher taken out, checking only."""
    args = shlex.split(command)
    while args and os.path.basename(args[0]) == "ccache":
        args.pop(0)
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD"):
            pass
        else:
            out.append(a)
    return out + ["-fsyntax-only"]


# Folders whose files only the tests' builds compile.
TEST_FOLDERS = {"tests", "fuzz", "bench", "demo", "testsupport"}


def main():
    args = sys.argv[1:]
    tests_only = bool(args) and args[0] == "--tests"
    if tests_only:
        args = args[1:]
    if not args:
        sys.stderr.write("usage: sources_alone.py [--tests] <build-dir> [jobs]\n")
        return 2
    build = os.path.abspath(args[0])
    jobs = int(args[1]) if len(args) > 1 else os.cpu_count() or 2
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = {}
    for e in entries:
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if not path.endswith(".cpp") or not path.startswith(source + os.sep) or path.startswith(build + os.sep):
            continue
        if tests_only and not TEST_FOLDERS.intersection(os.path.relpath(path, source).split(os.sep)[:-1]):
            continue
        if "command" in e:
            command = e["command"]
        else:
            command = shlex.join(e["arguments"])
        work.setdefault(path, (e["directory"], command))
    if not work:
        sys.stderr.write("sources_alone.py: no C++ file of the tree in %s/compile_commands.json\n" % build)
        return 1

    def check(item):
        path, (directory, command) = item
        r = subprocess.run(syntax_only(command), cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return path, r.returncode, r.stdout.decode(errors="replace")

    started = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for path, rc, output in pool.map(check, sorted(work.items())):
            if rc != 0:
                failed.append(path)
                sys.stdout.write("== %s does not compile on its own:\n%s\n" % (os.path.relpath(path, source), output))
    seconds = time.monotonic() - started
    if failed:
        print("sources_alone.py: %d of %d files do not compile on their own (%.0f s)" % (len(failed), len(work), seconds))
        return 1
    print("sources_alone.py: %d files compile on their own (%.0f s)" % (len(work), seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
