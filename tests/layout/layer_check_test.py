#!/usr/bin/env python3
"""scripts/check-layers.py on planted trees (each broken rule fails it, naming the include) and on
this repository (every rule holds)."""
import os
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(REPO, "scripts", "check-layers.py")

# A small tree that keeps every rule: feature folders in core and widgets, the daemon's folders.
BASE = {
    "ToviDaemonCore/platform/Paths.hpp": "#include <string>\n",
    "ToviDaemonCore/store/NoteStore.hpp": '#include "platform/Paths.hpp"\n',
    "ToviDaemonCore/run/RunRequest.hpp": '#include "store/NoteStore.hpp"\n#include "Local.hpp"\n',
    "ToviDaemonCore/run/Local.hpp": "",
    "ToviDaemonCore/http/Router.cpp": '#include "run/RunRequest.hpp"\n#include <llhttp.h>\n',
    "ToviApp/core/base/Clock.hpp": "#include <QObject>\n",
    "ToviApp/core/notes/NotesLibrary.hpp": '#include "core/base/Clock.hpp"\n#include "store/NoteStore.hpp"\n',
    "ToviApp/core/notes/NotesLibrary.cpp": '#include "core/notes/NotesLibrary.hpp"\n#include "BuildConfig.hpp"\n',
    "ToviApp/linux/Notifier.hpp": '#include "core/base/Clock.hpp"\n',
    "ToviApp/widgets/design/Label.hpp": "#include <QLabel>\n",
    "ToviApp/widgets/notes/NotesView.cpp": '#include "widgets/design/Label.hpp"\n#include "core/notes/NotesLibrary.hpp"\n',
    "ToviApp/testchannel/TestChannel.cpp": '#include "widgets/notes/NotesView.cpp"\n',
    "ToviApp/main.cpp": '#include "linux/Notifier.hpp"\n#include "testchannel/TestChannel.cpp"\n',
}

# (what is planted, {path: text} added to BASE, the text the failure names; None: passes)
CASES = [
    ("the base tree", {}, None),
    ("a new feature folder including one below", {"ToviApp/core/usage/Usage.hpp": '#include "core/notes/NotesLibrary.hpp"\n'},
     None),
    ("core includes widgets", {"ToviApp/core/notes/Bad.cpp": '#include "widgets/design/Label.hpp"\n'},
     "ToviApp/core/notes/Bad.cpp:1: includes widgets/design/Label.hpp: ToviApp/core may not include ToviApp/widgets"),
    ("core includes linux", {"ToviApp/core/base/Bad.hpp": '#pragma once\n#include "linux/Notifier.hpp"\n'},
     "ToviApp/core/base/Bad.hpp:2: includes linux/Notifier.hpp: ToviApp/core may not include ToviApp/linux"),
    ("linux includes widgets", {"ToviApp/linux/Bad.cpp": '#include "widgets/design/Label.hpp"\n'},
     "ToviApp/linux may not include ToviApp/widgets"),
    ("widgets includes the test channel", {"ToviApp/widgets/notes/Bad.cpp": '#include "testchannel/TestChannel.cpp"\n'},
     "ToviApp/widgets may not include ToviApp/testchannel"),
    ("an include relative to the file's folder", {"ToviApp/core/notes/Bad.cpp": '#include "../../widgets/design/Label.hpp"\n'},
     "ToviApp/core may not include ToviApp/widgets"),
    ("the daemon includes the application", {"ToviDaemonCore/run/Bad.cpp": '#include "core/base/Clock.hpp"\n'},
     "ToviDaemonCore/run/Bad.cpp:1: includes core/base/Clock.hpp: ToviDaemonCore may not include ToviApp"),
    ("the daemon includes a Qt class header", {"ToviDaemonCore/store/Bad.cpp": "#include <string>\n#include <QString>\n"},
     "ToviDaemonCore/store/Bad.cpp:2: includes QString: ToviDaemonCore uses no Qt"),
    ("the daemon includes a Qt module header", {"ToviDaemonCore/store/Bad.cpp": "#include <QtCore/QObject>\n"},
     "includes QtCore/QObject: ToviDaemonCore uses no Qt"),
    ("a daemon folder includes one above it", {"ToviDaemonCore/store/Bad.cpp": '#include "run/RunRequest.hpp"\n'},
     "ToviDaemonCore/store may not include ToviDaemonCore/run"),
    ("platform includes store", {"ToviDaemonCore/platform/Bad.cpp": '# include "store/NoteStore.hpp"\n'},
     "ToviDaemonCore/platform may not include ToviDaemonCore/store"),
    ("two feature folders include each other",
     {"ToviApp/core/base/Bad.hpp": '#include "core/notes/NotesLibrary.hpp"\n'},
     "folders include each other in a cycle: ToviApp/core/base, ToviApp/core/notes"),
    ("three feature folders in a ring",
     {"ToviApp/widgets/archive/A.hpp": '#include "widgets/usage/U.hpp"\n',
      "ToviApp/widgets/usage/U.hpp": '#include "widgets/design/Label.hpp"\n',
      "ToviApp/widgets/design/Bad.hpp": '#include "widgets/archive/A.hpp"\n'},
     "folders include each other in a cycle: ToviApp/widgets/archive, ToviApp/widgets/design, ToviApp/widgets/usage"),
    ("two daemon folders of one layer include each other",
     {"ToviDaemonCore/store/Bad.cpp": '#include "pairing/Pair.hpp"\n',
      "ToviDaemonCore/pairing/Pair.hpp": '#include "store/NoteStore.hpp"\n'},
     "folders include each other in a cycle: ToviDaemonCore/pairing, ToviDaemonCore/store"),
    ("a daemon folder without a layer", {"ToviDaemonCore/extras/New.cpp": '#include "platform/Paths.hpp"\n'},
     "ToviDaemonCore/extras/New.cpp: ToviDaemonCore/extras has no layer"),
]


def run(repo):
    return subprocess.run([sys.executable, SCRIPT, repo], capture_output=True, text=True)


class LayerCheckTest(unittest.TestCase):
    def test_planted_trees(self):
        for name, extra, failure in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as repo:
                for path, text in {**BASE, **extra}.items():
                    os.makedirs(os.path.join(repo, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(repo, path), "w") as file:
                        file.write(text)
                result = run(repo)
                if failure is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertIn("every rule holds", result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(failure, result.stdout)
                    # The planted include is the one broken rule.
                    self.assertEqual(result.stdout.count("layer check: ") - 1, 1, result.stdout)

    def test_this_repository(self):
        result = run(REPO)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
