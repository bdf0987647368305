#!/usr/bin/env python3
"""Every line the programs write to standard error goes through a logger: the application's ToviLog,
or the daemon core's line writers (files::logLine, which the application forwards to its log). No
other source writes to the error stream itself (std::cerr, fprintf(stderr, ...), qWarning and the
other Qt message functions, write(2, ...)); only the application's main() may, before the
application object exists. The scanner is checked on sample texts, then run on this tree."""
import os
import re
import sys
import unittest

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOURCE_FOLDERS = ("ToviApp", "ToviDaemonCore")

# The loggers themselves.
WRITERS = {
    "ToviApp/core/base/ToviLog.cpp",  # the application's log: each line to standard error and the file
    "ToviDaemonCore/platform/Files.cpp",  # files::logLine and printLine, forwarded to the log sink
    # A program of its own that links nothing of Tovi: its one line is the usage, to whoever ran it.
    "ToviDaemonCore/cli/tovi-run-supervisor.cpp",
}
# Before this line main() has no application and no log yet: its lines there go to the stream.
MAIN = "ToviApp/main.cpp"
MAIN_APPLICATION = re.compile(r"\bQApplication\s+\w+\s*\(")

ERROR_WRITES = [
    ("std::cerr", re.compile(r"\bstd\s*::\s*(cerr|clog)\b")),
    ("a C stream write to stderr",
     re.compile(r"\b(fprintf|fputs|fputc|putc|fwrite|vfprintf|fputs_unlocked)\s*\([^;]*\bstderr\b")),
    ("perror", re.compile(r"\bperror\s*\(")),
    ("a Qt message function", re.compile(r"\bq(C?(Warning|Debug|Info|Critical|Fatal))\s*\(")),
    ("a write to descriptor 2",
     re.compile(r"\b(write|writeAll|dprintf|writev|send)\s*\(\s*(2|STDERR_FILENO)\s*,")),
]


def code_only(text):
    """The text with comments removed and string and character literals emptied; line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def findings(path, text):
    """(path, line number, what) for each direct write to standard error in one source text."""
    found = []
    if path in WRITERS:
        return found
    code = code_only(text)
    lines = code.split("\n")
    allowed_until = 0
    if path == MAIN:
        for number, line in enumerate(lines, 1):
            if MAIN_APPLICATION.search(line):
                allowed_until = number
                break
    for number, line in enumerate(lines, 1):
        if number < allowed_until:
            continue
        for what, pattern in ERROR_WRITES:
            if pattern.search(line):
                found.append((path, number, what))
    return found


def scan(repo):
    found = []
    files = 0
    for folder in SOURCE_FOLDERS:
        for root, _, names in os.walk(os.path.join(repo, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".hpp", ".h")):
                    continue
                full = os.path.join(root, name)
                with open(full, encoding="utf-8") as file:
                    text = file.read()
                files += 1
                found += findings(os.path.relpath(full, repo).replace(os.sep, "/"), text)
    return files, found


class ErrorStreamTest(unittest.TestCase):
    def test_the_scanner_finds_each_kind_of_write_and_nothing_in_comments_or_texts(self):
        cases = [
            ('std::cerr << "x";', "std::cerr"),
            ("std::clog << x;", "std::cerr"),
            ('std::fprintf(stderr, "tovi: %s\\n", s);', "a C stream write to stderr"),
            ('fputs("x", stderr);', "a C stream write to stderr"),
            ("std::fwrite(b.data(), 1, b.size(), stderr);", "a C stream write to stderr"),
            ('perror("open");', "perror"),
            ('qWarning("Icons: no icon");', "a Qt message function"),
            ('qCWarning(lcTovi) << "x";', "a Qt message function"),
            ("qDebug() << x;", "a Qt message function"),
            ('::write(2, "x\\n", 2);', "a write to descriptor 2"),
            ("files::writeAll(STDERR_FILENO, bytes);", "a write to descriptor 2"),
            ('dprintf(STDERR_FILENO, "x");', "a write to descriptor 2"),
            ('// std::cerr << "x";', None),
            ('/* fprintf(stderr, "x") */', None),
            ('auto s = "qWarning( and std::cerr";', None),
            ('auto s = R"(fprintf(stderr, x))";', None),
            ('files::logLine("tovi-daemon: x");', None),
            ("ToviLog::warn(kCategory, text);", None),
            ("routeOutput(options.error, pipe, STDERR_FILENO);", None),  # a child inherits the stream
            ("std::fflush(stderr);", None),
        ]
        for source, what in cases:
            with self.subTest(source):
                found = findings("ToviApp/core/x/Sample.cpp", source + "\n")
                self.assertEqual([f[2] for f in found], [what] if what else [])

    def test_main_may_write_only_before_the_application_exists(self):
        source = ('int main() {\n    std::fprintf(stderr, "tovi: already running\\n");\n'
                  "    QApplication qapp(argc, argv);\n    std::fprintf(stderr, \"late\\n\");\n}\n")
        self.assertEqual(findings(MAIN, source), [(MAIN, 4, "a C stream write to stderr")])
        self.assertEqual(len(findings("ToviApp/core/x/Other.cpp", source)), 2)

    def test_the_loggers_are_the_only_writers(self):
        for path in WRITERS:
            self.assertTrue(os.path.exists(os.path.join(REPO, path)), path)
        files, found = scan(REPO)
        self.assertGreater(files, 300)
        self.assertEqual(["%s:%d: %s" % f for f in found], [])


if __name__ == "__main__":
    unittest.main(verbosity=2 if "-v" in sys.argv else 1)
