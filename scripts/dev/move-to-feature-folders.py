#!/usr/bin/env python3
"""Moves the application's sources into feature folders and regroups its tests to mirror them.

Run from the project root on a clean git tree:

    scripts/dev/move-to-feature-folders.py --dry-run   # the plan and its include graph, nothing changes
    scripts/dev/move-to-feature-folders.py             # git mv + path fixes, staged, not committed
    scripts/dev/move-to-feature-folders.py --commit    # the same, committed
    scripts/dev/move-to-feature-folders.py --check     # only the folder graph of the tree as it is

What it does:
1. Places every file directly in ToviApp/core and ToviApp/widgets into a feature folder (the tables
   CORE and WIDGETS below, then the name rules for files that are not in the tables). Files already
   in a subfolder stay where they are. A file it cannot place stops the run before anything moves:
   add its stem to a table.
2. Moves them with `git mv` and rewrites what names them: quoted #includes across the tree (written
   from a root like "core/Theme.hpp", or relative to the including file, which become rooted),
   source paths in CMakeLists.txt/*.cmake, .qrc entries, and repository paths in text files.
3. Regroups tests/app into areas that mirror the source folders (TEST_AREAS, then "<Stem>Test" of a
   placed source), renames the area helpers to one suffix (TEST_RENAMES), and refuses to move a
   test between areas whose ctest labels (the area's LABELS file) differ. Sources whose new
   unity-build neighbours define the same file-local names are listed in UNITY_LONERS.
4. Checks the folder-level include graph of the result: layer rule (core includes neither widgets/
   nor linux/, linux no widgets/), no edge up the folder order below, no cycle; prints the file
   count of every folder. Exits non-zero on a violation.

With --commit the sources and the tests are two commits. Each is a commit that only moves files and
fixes paths; when git would not see a moved file as a rename of its old self (small files whose
include lines changed), the move and the path fixes are committed separately so that
`git log --follow` and blame still follow every file (--two-step always commits them that way).

Folder tree it made on the tree it was written for (files per folder; every folder includes
only folders to its left):
  ToviApp/core/     base 26, design 12, ports 15, archive 26, config 8, notes 18, server 5,
                    reachability 11, mainwindow 9, rendezvous 17, pairing 18, quicksend 8, updates 10,
                    settings 4, shell 28, usage 4
  ToviApp/widgets/  style 23 (and style/icons 38), design 56, notes 8, archive 8, mainwindow 12,
                    pairing 8, quicksend 7, settings 10, updates 6, usage 6, shell 4
  ToviApp/linux/    29 (stays one folder)
  tests/app/        base 9, design 22, archive 11, config 6, notes 10, server 2, reachability 5,
                    mainwindow 3, rendezvous 5, pairing 7, quicksend 6, updates 5, settings 6, shell 9,
                    usage 3, linux 10, support 3, display 2 and endtoend 4 (both labelled "display")
"""

import argparse
import collections
import os
import re
import subprocess
import sys

# --- Where the sources go ------------------------------------------------------------------------
# Files of the layer folder itself that stay where they are.
STAYS = {"CMakeLists.txt", "README.md", "LABELS"}

# Bottom-up: a folder may include its own files and the folders listed before it in its layer.

CORE = {
    "base": """AppEvents AppVersion Clock ContainedPath CoreConversions FileSize Fmt GuiContinuation Host
        HttpClient IsolatedText KeyedListModel NotifyingAssign ServiceLog ToviLog""",
    "design": "Appearance DotField Font TextFit Theme ToviBrand",
    "ports": """ActivationPolicyPort AlertPort DesktopNotifier DesktopPort HotKeyPort MdnsPort PowerInhibitPort
        ProcessLauncher StatusProbe TerminalPort TrayHostPort UpdateFramework UpdateWindowPort WakeNotifier
        WindowOpener""",
    "archive": """ActivityEntry ActivityModel ActivityRowsModel ArchiveStats ArchiveTime ArtifactSource
        ArtifactsLibrary DayGroup DeliverableOpener DeliverablesModel NoteArchive NotesLibrary RunRowModel
        RunState RunTimelineModel""",
    "config": "AppConfig DamagedSettingsNotice LaunchAtLogin SleepGuard",
    "notes": """ClaudeResume ClaudeSession LaunchFailures MarkdownInline MarkdownParser NoteListModel
        NoteRowsModel NotesViewModel ResumePlan""",
    "server": "DaemonEndpoint DaemonPort ServerStatusReader ServerSupervisor",
    "reachability": """AdvertiserService BonjourAdvertiser DefaultRouteAddress HealthMonitor HttpStatusProbe
        TunnelManager TunnelService TunnelState""",
    "mainwindow": "AppNavigation HomeModel MainSection MainWindowModel StatusSource",
    "rendezvous": """HardwareId NotificationSender PairedPhone Rendezvous RendezvousBase RendezvousDate
        RendezvousRequest RendezvousSender RendezvousService TelemetrySender""",
    "pairing": """LANPairUI LocalPairings OnboardingModel PairingModel PairingPayload PairingPayloadBuilder
        PhoneRowsModel PhonesModel QRCode""",
    "quicksend": "EventStreamParser HotKeyService QuickSend QuickSendWindowModel StreamLineReader",
    "updates": "ReleaseNotesPage ToviUserDriver UpdateViewModel UpdateWindowLayout UpdaterController",
    "settings": "SettingsFields SettingsSceneModel",
    "shell": """BootSequence DispatchReporter DockPresence LANApproverFactory MenuBarIcon MenuModel QuitSequence
        ServiceAdapters ServiceStatusSource SingleInstanceGuard TerminationSignals UpdateCheck""",
    "usage": "NiceTicks UsageModel",
}

WIDGETS = {
    # The look every view shares: theme scope, style, icons, animations, hover effects.
    "style": """Animations HoverControl HoverFade HoverRow Icons ListRowHover SymbolView ThemeController ThemeScope
        ThemedLabel ToviStyle""",
    # The shared components the views are built from.
    "design": """AlertBox BreathingDot CardBackground ClaudeButton DegradedBanner DotGrid FittedTextView
        HairlineDivider MessageBoxAlertPort MicroLabel ProjectChip RollingText RoundedFill RunRow SearchField
        SectionHeaderBar SmallSpinner StatTile StatusDot StatusTick TEmptyState TFilterTab TIconButton
        TLinkButton TMark TPrimaryButton TSecondaryButton TSegmented""",
    "notes": "ArchiveNoteRow MarkdownText NotesView RunTimelineItem",
    "archive": "ActivityView ArtifactRow ArtifactsView RunRowDelegate",
    "mainwindow": "HomeView MainWindow SidebarActionRow SidebarNavRow UpdatePill WindowRegistry",
    "pairing": "OnboardingFlow PairingView PhoneRowDelegate PhonesView",
    "quicksend": "QuickSendKeyCatcher QuickSendPrimaryButton QuickSendTextButton QuickSendWindow",
    "settings": "SettingsRow SettingsScene SettingsSwitch SettingsTabButton SettingsTextField",
    "updates": "ReleaseNotesWeb UpdateWindowController UpdateWindowView",
    "usage": "UsageBreakdownRow UsageDailyChart UsageView",
    "shell": "TrayIcon",
}

# Files not in the tables are placed by the first rule whose pattern matches their stem.
CORE_RULES = [
    (r"^Markdown|^Note(s|List|Rows)|^Claude", "notes"),
    (r"^(Activity|Archive|Artifact|Deliverable|RunRow|RunTimeline)", "archive"),
    (r"^Rendezvous", "rendezvous"),
    (r"^(Tunnel|Health|Bonjour|Advertis)", "reachability"),
    (r"^Server", "server"),
    (r"^(Pairing|Phone|LANPair|Onboarding)", "pairing"),
    (r"^QuickSend", "quicksend"),
    (r"^(Update|Updater|ReleaseNotes)", "updates"),
    (r"^Settings", "settings"),
    (r"^Usage", "usage"),
    (r"^(Home|MainWindow|MainSection)", "mainwindow"),
    (r"^(Theme|Font|Appearance)", "design"),
    (r"Port$", "ports"),
    (r"^(Boot|Quit|Menu|Stand)|Service$", "shell"),
]
WIDGETS_RULES = [
    (r"^Markdown|^Note|^RunTimeline", "notes"),
    (r"^(Activity|Artifact)", "archive"),
    (r"^(Home|MainWindow|Sidebar)", "mainwindow"),
    (r"^(Pairing|Phone|Onboarding)", "pairing"),
    (r"^QuickSend", "quicksend"),
    (r"^Settings", "settings"),
    (r"^(Update|ReleaseNotes)", "updates"),
    (r"^Usage", "usage"),
    (r"^(Theme|Hover|Icons)", "style"),
    (r"^T[A-Z]", "design"),
]

# The order that include edges must follow (a folder includes only itself and folders before it).
# Folders missing here (made later by hand) are only checked for cycles.
FOLDER_ORDER = {
    "core": list(CORE),
    "widgets": list(WIDGETS),
}
FOLDER_SIZE_LIMIT = 60

# --- Where the tests go ---------------------------------------------------------------------------
# tests/app/<area>: one area per source folder that has tests (core and widgets of one feature share
# it), linux/ for the real platform ports. A test keeps the locale its area pins (the files ending in
# Locale.cpp pin US English and UTC for their whole program), so it stays beside that file. Then the
# areas with their own settings: display and endtoend (ctest label "display"), support (the
# helpers' own tests).
TEST_AREAS = {
    "base": """AppEventsTest CoreConversionsTest HostAndVersionTest HttpClientTest KeyedListModelTest
        NotesBridgeTest ServiceLogTest ToviLogTest UserWordingTest""",
    # The texts of Fmt, IsolatedText and NiceTicks are read in the design area's pinned locale.
    "design": """AppearancePortalTest AppearanceTest ButtonsTest ComponentGallery DesignTest DesignTestLocale
        DotFieldTest FmtTest FontTest GalleryTest HairlineTest IconsTest IndicatorsTest IsolatedTextTest
        MessageBoxAlertPortTest NiceTicksTest RunRowTest ThemeTest ToviBrandTest ToviStyleTest""",
    # The fit test hosts the archive views in the main window, in the archive views' pinned locale.
    "archive": """ArchiveFixture ArchiveModelsTest ArchiveViewsLocale ArchiveViewsTest ArtifactsLibraryTest
        ArtifactsOpeningTest DeliverableOpenerTest MainWindowFitTest NotesLibraryTest RunRowModelTest
        RunTimelineModelTest""",
    "config": """AppConfigTest DamagedSettingsTest LaunchAtLoginPrefixTest LaunchAtLoginTest
        RegenerateTokenLiveTest SleepGuardTest""",
    "notes": """ClaudeResumeTest ClaudeSessionTest MarkdownInlineTest MarkdownParserTest MarkdownTextTest
        NoteListModelTest NotesTestSupport NotesViewModelTest NotesViewTest RunTimelineItemTest""",
    "server": "RunningServerEndpointTest ServerSupervisorTest",
    "reachability": """BonjourAdvertiserTest DefaultRouteAddressTest HealthMonitorTest HttpStatusProbeTest
        TunnelManagerTest""",
    "mainwindow": "MainSectionTest MainWindowModelTest MainWindowTest",
    "rendezvous": "RendezvousBaseTest RendezvousServerTokenTest RendezvousTest RendezvousTestSupport SendersTest",
    "pairing": """LANPairUITest OnboardingModelTest PairingModelTest PairingPayloadTest PhonesModelTest QRCodeTest
        WindowsWidgetTest""",
    "quicksend": """EventStreamParserTest QuickSendFrameTest QuickSendTest QuickSendWindowModelTest
        QuickSendWindowTest StreamLineReaderTest""",
    "updates": "TestSigningKey ToviUserDriverTest UpdateWindowFlowTest UpdateWindowTest UpdaterControllerTest",
    "settings": """KeepAwakeSwitchTest RegenerateRevokesTest SettingsFieldsTest SettingsFixture
        SettingsSceneModelTest SettingsSceneTest""",
    "shell": """BootSequenceTest DockPresenceTest MainWindowServerStartTest MenuModelTest QuitSequenceTest
        ServiceAdaptersTest ShellFakes SingleInstanceGuardTest WindowRegistryTest""",
    "usage": "UsageModelTest UsageTestSupport UsageViewTest",
    "linux": """AvahiHostNameTest AvahiMdnsPortTest DesktopPortLinuxTest FeedUpdaterTest FreedesktopNotifierTest
        HeapTrimmerTest LogindWakeNotifierTest QProcessLauncherTest StatusNotifierHostWatcherTest
        UpdateFeedTest""",
    "display": "DisplayHarnessTest X11HotKeyPortTest",
    "endtoend": "ToviEndToEndFixture ToviEndToEndTest ToviProcessTest",
    "support": "FakeClockTest FakeDBusServiceTest FakeHttpServerTest",
}
# Source folders whose tests live in another area.
TEST_AREA_OF_FOLDER = {"style": "design"}
# Area helpers end in "Fixture" (stem -> new stem; the types inside keep their names).
TEST_RENAMES = {
    "DesignTest": "DesignFixture",
    "NotesTestSupport": "NotesFixture",
    "RendezvousTestSupport": "RendezvousFixture",
    "ShellFakes": "ShellFixture",
    "UsageTestSupport": "UsageFixture",
}

# Unity builds batch an area's sources by folder: files whose new neighbours define the same
# file-local names are compiled on their own (CMake list -> paths relative to it, added when present).
UNITY_LONERS = {
    "tests/app/CMakeLists.txt": ["linux/LogindWakeNotifierTest.cpp", "notes/NotesViewTest.cpp",
                                 "quicksend/QuickSendWindowTest.cpp"],
}

ROOT_TEXT_EXTENSIONS = (".md", ".sh", ".py", ".txt", ".yml", ".yaml", ".cmake", ".json", ".in", ".desktop")
SOURCE_EXTENSIONS = (".cpp", ".hpp", ".h", ".c", ".cc", ".inl")
INCLUDE_ROOTS = ["ToviApp", "tests", "ToviDaemonCore", "bench", "fuzz", ""]
# Files here write every include from its root ("app/notes/NotesFixture.hpp"), also a neighbour's.
ROOTED_INCLUDERS = ("ToviApp/", "tests/app/")
INCLUDE_RE = re.compile(r'^(\s*#\s*include\s*")([^"]+)(")', re.M)


def words(text):
    return text.split()


def run(*args, capture=True):
    result = subprocess.run(args, check=True, text=True, stdout=subprocess.PIPE if capture else None)
    return result.stdout if capture else ""


def tracked_files():
    return [f for f in run("git", "ls-files", "-z").split("\0") if f and os.path.isfile(f)]


def stem_of(path):
    name = os.path.basename(path)
    return name.split(".", 1)[0]


def table(groups):
    out = {}
    for folder, stems in groups.items():
        for stem in words(stems):
            if stem in out:
                sys.exit(f"{stem} is listed twice ({out[stem]}, {folder})")
            out[stem] = folder
    return out


# --- Planning -------------------------------------------------------------------------------------

def plan_sources(files):
    """Old path -> new path for the files directly in ToviApp/core and ToviApp/widgets."""
    moves, unplaced = {}, []
    for layer, groups, rules in (("core", CORE, CORE_RULES), ("widgets", WIDGETS, WIDGETS_RULES)):
        by_stem = table(groups)
        prefix = f"ToviApp/{layer}/"
        for f in files:
            if not f.startswith(prefix):
                continue
            rest = f[len(prefix):]
            if "/" in rest or rest in STAYS or rest.endswith(".cmake"):
                continue  # already in a folder (icons/ goes with Icons.qrc below), or the folder's own
            stem = stem_of(rest)
            folder = by_stem.get(stem) or next((d for p, d in rules if re.search(p, stem)), None)
            if folder is None:
                unplaced.append(f)
                continue
            moves[f] = f"{prefix}{folder}/{rest}"
    # Resource folders travel with the .qrc that lists them.
    for qrc in [f for f in moves if f.endswith(".qrc")]:
        old_dir, new_dir = os.path.dirname(qrc), os.path.dirname(moves[qrc])
        with open(qrc, encoding="utf-8") as handle:
            listed = re.findall(r"<file[^>]*>([^<]+)</file>", handle.read())
        for sub in sorted({entry.split("/")[0] for entry in listed if "/" in entry}):
            for f in files:
                if f.startswith(f"{old_dir}/{sub}/"):
                    moves[f] = new_dir + f[len(old_dir):]
    return moves, unplaced


def test_area_labels(files):
    labels = {}
    for f in files:
        parts = f.split("/")
        if len(parts) == 4 and parts[:2] == ["tests", "app"] and parts[3] == "LABELS":
            with open(f, encoding="utf-8") as handle:
                labels[parts[2]] = handle.read().strip()
    return labels


def plan_tests(files, source_moves):
    """Old path -> new path for the files of tests/app/<area>/, and the LABELS files left alone."""
    by_stem = table(TEST_AREAS)
    # A test named after a source it tests goes where that source went.
    for old, new in source_moves.items():
        folder = new.split("/")[2]
        by_stem.setdefault(stem_of(old) + "Test", TEST_AREA_OF_FOLDER.get(folder, folder))
    for f in files:
        if f.startswith("ToviApp/linux/"):
            by_stem.setdefault(stem_of(f) + "Test", "linux")
    labels = test_area_labels(files)
    moves, unplaced, problems, emptied_labels = {}, [], [], []
    areas_after = collections.defaultdict(set)
    for f in files:
        parts = f.split("/")
        if len(parts) != 4 or parts[:2] != ["tests", "app"]:
            continue
        area, name = parts[2], parts[3]
        if name in ("LABELS", "CMakeLists.txt"):
            continue
        stem = stem_of(name)
        target = by_stem.get(stem)
        if target is None:
            if f.startswith("tests/app/support/"):
                target = "support"
            else:
                unplaced.append(f)
                continue
        if labels.get(area, "app") != labels.get(target, "app"):
            problems.append(f"{f}: area {area} is labelled {labels.get(area, 'app')}, "
                            f"{target} {labels.get(target, 'app')}")
        new_stem = TEST_RENAMES.get(stem, stem)
        new = f"tests/app/{target}/{new_stem}{name[len(stem):]}"
        areas_after[target].add(new)
        if new != f:
            moves[f] = new
    for area in labels:
        staying = [f for f in files if f.startswith(f"tests/app/{area}/") and f not in moves
                   and not f.endswith("/LABELS")]
        if not staying and not areas_after.get(area):
            emptied_labels.append(f"tests/app/{area}/LABELS")
    return moves, unplaced, problems, emptied_labels


# --- Rewriting ------------------------------------------------------------------------------------

def resolve_include(includer, spelled, exists):
    """The repository path a quoted include names, and whether it was found next to the includer."""
    local = os.path.normpath(os.path.join(os.path.dirname(includer), spelled))
    if exists(local):
        return local, True
    for root in INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(root, spelled))
        if exists(candidate):
            return candidate, False
    return None, False


def rooted(path):
    """How a file is written in an #include: from the include root it lives under."""
    for root in INCLUDE_ROOTS:
        if root and path.startswith(root + "/"):
            return path[len(root) + 1:]
    return path


def rewrite_includes(path, text, moves, exists):
    new_includer = moves.get(path, path)

    def fix(match):
        spelled = match.group(2)
        target, local = resolve_include(path, spelled, exists)
        if target is None:
            return match.group(0)
        new_target = moves.get(target, target)
        if not local and new_target == target:
            return match.group(0)
        if local and new_target == target and new_includer == path and not path.startswith(ROOTED_INCLUDERS):
            return match.group(0)
        return match.group(1) + rooted(new_target) + match.group(3)

    return INCLUDE_RE.sub(fix, text)


CMAKE_PREFIXES = ["${CMAKE_CURRENT_SOURCE_DIR}/", "${CMAKE_CURRENT_LIST_DIR}/"]
CMAKE_TOKEN_RE = re.compile(r'(?<![\w./${}-])((?:\$\{[A-Z_]+\}/)?[\w./-]+\.(?:cpp|hpp|h|qrc|svg|png|in|txt|json))(?![\w.-])')


def rewrite_relative_paths(path, text, moves, token_re, prefixes=()):
    """Paths written relative to the file's own folder (CMake lists, .qrc files)."""
    base = os.path.dirname(path)
    new_base = os.path.dirname(moves.get(path, path))

    def fix(match):
        token = match.group(1)
        prefix = next((p for p in prefixes if token.startswith(p)), "")
        if token.startswith("${") and not prefix:
            return token
        old = os.path.normpath(os.path.join(base, token[len(prefix):]))
        new = moves.get(old, old)
        if new == old and new_base == base:
            return token
        return prefix + os.path.relpath(new, new_base)

    return token_re.sub(fix, text)


QRC_RE = re.compile(r"(?<=>)([^<]+)(?=</file>)")


def moved_dirs(moves, files):
    """Folders all of whose files moved to one new folder: old folder -> new folder."""
    targets = collections.defaultdict(set)
    for f in files:
        targets[os.path.dirname(f)].add(os.path.dirname(moves[f]) if f in moves else None)
    return {old: next(iter(new)) for old, new in targets.items() if len(new) == 1 and None not in new}


def rewrite_repository_paths(text, moves, dirs):
    """Repository paths in documentation and scripts (ToviApp/widgets/style/icons/..., tests/app/...)."""
    pattern = re.compile(r"(?<![\w/.-])((?:ToviApp|tests/app)/[\w./-]*\w)")

    def fix(match):
        token = match.group(1)
        return moves.get(token) or dirs.get(token) or token

    return pattern.sub(fix, text)


def apply(moves, files, dry_run, removed=()):
    """git mv every file of `moves`, then fix what names them. Returns the files it rewrote."""
    existing = set(files)
    exists = lambda p: p in existing  # noqa: E731 (the tree before the moves)
    dirs = moved_dirs(moves, files)
    rewritten = {}
    this_script = os.path.relpath(os.path.abspath(__file__))
    for f in files:
        ext = os.path.splitext(f)[1]
        name = os.path.basename(f)
        if f == this_script:
            continue
        try:
            with open(f, encoding="utf-8") as handle:
                text = handle.read()
        except UnicodeDecodeError:
            continue
        new = text
        if ext in SOURCE_EXTENSIONS:
            new = rewrite_includes(f, new, moves, exists)
        elif name == "CMakeLists.txt" or ext == ".cmake":
            new = rewrite_relative_paths(f, new, moves, CMAKE_TOKEN_RE, CMAKE_PREFIXES)
        elif ext == ".qrc":
            new = rewrite_relative_paths(f, new, moves, QRC_RE)
        if ext in ROOT_TEXT_EXTENSIONS or name in ("CMakeLists.txt", "README"):
            new = rewrite_repository_paths(new, moves, dirs)
        if new != text:
            rewritten[moves.get(f, f)] = new
    if dry_run:
        return rewritten
    for old, new in sorted(moves.items()):
        os.makedirs(os.path.dirname(new), exist_ok=True)
        run("git", "mv", old, new)
    for f in removed:
        run("git", "rm", "-q", f)
    for folder in sorted({os.path.dirname(old) for old in [*moves, *removed]}, key=len, reverse=True):
        if os.path.isdir(folder) and not os.listdir(folder):
            os.rmdir(folder)  # git tracks no folders: one left empty would still be globbed as an area
    return rewritten


SKIP_UNITY_RE = re.compile(r"(set_source_files_properties\()([^)]*?)(\n?\s*PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)")


def add_unity_loners(rewritten):
    """Names the files of UNITY_LONERS in their CMake list's SKIP_UNITY_BUILD_INCLUSION call."""
    for cmake, loners in UNITY_LONERS.items():
        base = os.path.dirname(cmake)
        wanted = [p for p in loners if os.path.exists(os.path.join(base, p))]
        if not wanted or not os.path.exists(cmake):
            continue
        text = rewritten.get(cmake) or read_file(cmake)
        match = SKIP_UNITY_RE.search(text)
        if match is None:
            sys.exit(f"{cmake}: no set_source_files_properties(... SKIP_UNITY_BUILD_INCLUSION ON) to add to")
        missing = [p for p in wanted if p not in match.group(2).split()]
        if missing:
            listed = match.group(2).rstrip() + "\n    " + " ".join(missing)
            rewritten[cmake] = text[:match.start(2)] + listed + text[match.end(2):]


def write(rewritten):
    for path, text in rewritten.items():
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
    if rewritten:
        run("git", "add", "--", *sorted(rewritten))


def commit(message, moves, rewritten, removed, two_step):
    """Commits the staged moves; split in two when git would not pair a moved file with its old self."""
    if subprocess.run(["git", "diff", "--cached", "--quiet"]).returncode == 0:
        return 0
    status = run("git", "diff", "--cached", "-M", "--name-status")
    renamed = {line.split("\t")[1] for line in status.splitlines() if line.startswith("R")}
    if not two_step and all(old in renamed for old in moves):
        run("git", "commit", "-q", "-m", message)
        return 1
    # First the files alone, with their old contents under their new names; then the path fixes.
    run("git", "reset", "-q")
    entries = {}
    for line in run("git", "ls-tree", "-r", "-z", "HEAD").split("\0"):
        if line:
            info, path = line.split("\t", 1)
            entries[path] = info.split()
    index_info = []
    for old, new in sorted(moves.items()):
        mode, _, blob = entries[old]
        index_info.append(f"0 {'0' * 40}\t{old}")
        index_info.append(f"{mode} {blob}\t{new}")
    index_info += [f"0 {'0' * 40}\t{path}" for path in removed]
    subprocess.run(["git", "update-index", "--index-info"], input="\n".join(index_info) + "\n", text=True,
                   check=True)
    run("git", "commit", "-q", "-m", message)
    run("git", "add", "--", *sorted(set(rewritten) | set(moves.values())))
    run("git", "commit", "-q", "-m", message + ": include and build paths follow")
    return 2


# --- The folder graph ------------------------------------------------------------------------------

def folder_of(path):
    """'core/base' for ToviApp/core/base/Clock.hpp; None outside the application."""
    parts = path.split("/")
    if len(parts) < 3 or parts[0] != "ToviApp":
        return None
    return "/".join(parts[1:-1])


def layer_of(folder):
    return folder.split("/")[0]


def folder_graph(files, moves, read):
    """Include edges between application folders, after `moves`, from the files' current text."""
    existing = set(files)
    exists = lambda p: p in existing  # noqa: E731
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    counts = collections.Counter()
    for f in files:
        new = moves.get(f, f)
        folder = folder_of(new)
        if folder is None:
            continue
        counts[folder] += 1
        if os.path.splitext(f)[1] not in SOURCE_EXTENSIONS:
            continue
        for match in INCLUDE_RE.finditer(read(f)):
            target, _ = resolve_include(f, match.group(2), exists)
            if target is None:
                continue
            to = folder_of(moves.get(target, target))
            if to is not None and to != folder:
                edges[folder][to].append(f"{os.path.basename(new)} -> {os.path.basename(moves.get(target, target))}")
    return edges, counts


def cycles_of(edges, nodes):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


# Which layers a layer may include (the application root and main.cpp may include all of them).
LAYER_MAY_INCLUDE = {"core": {"core"}, "linux": {"core", "linux"}, "widgets": {"core", "widgets"}}


def folder_rank(folder):
    order = FOLDER_ORDER.get(layer_of(folder), [])
    name = folder.split("/", 1)[-1]
    return (layer_of(folder), order.index(name) if name in order else len(order), folder)


def check_graph(edges, counts):
    failures = []
    nodes = set(counts) | set(edges)
    for source, targets in sorted(edges.items()):
        for target, examples in sorted(targets.items()):
            allowed = LAYER_MAY_INCLUDE.get(layer_of(source))
            if allowed is not None and layer_of(target) not in allowed:
                failures.append(f"layer: {source} includes {target} ({examples[0]})")
                continue
            if layer_of(source) != layer_of(target):
                continue
            order = FOLDER_ORDER.get(layer_of(source), [])
            s, t = source.split("/", 1)[-1], target.split("/", 1)[-1]
            if s in order and t in order and order.index(t) > order.index(s):
                failures.append(f"up-edge: {source} includes {target} ({'; '.join(examples[:3])})")
    for component in cycles_of(edges, nodes):
        failures.append("cycle: " + " <-> ".join(component))
    print("Files per folder:")
    for folder in sorted(counts, key=folder_rank):
        marker = "  (over the limit)" if counts[folder] > FOLDER_SIZE_LIMIT else ""
        uses = sorted(t for t in edges.get(folder, {}) if layer_of(t) == layer_of(folder))
        print(f"  {folder:28} {counts[folder]:4}{marker}   includes: {' '.join(uses) or '-'}")
    return failures


def print_test_areas(files, moves):
    areas = collections.Counter()
    for f in files:
        new = moves.get(f, f)
        parts = new.split("/")
        if len(parts) == 4 and parts[:2] == ["tests", "app"] and parts[3] not in ("LABELS", "CMakeLists.txt"):
            areas[parts[2]] += 1
    print(f"Test areas ({len(areas)} programs):")
    print("  " + ", ".join(f"{a} {n}" for a, n in sorted(areas.items())))


def read_file(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dry-run", action="store_true", help="print the plan and its graph; change nothing")
    parser.add_argument("--commit", action="store_true", help="commit the moves (two commits: sources, tests)")
    parser.add_argument("--two-step", action="store_true",
                        help="with --commit: always commit the moves alone first, then the path fixes")
    parser.add_argument("--check", action="store_true", help="only check the folder graph of the tree as it is")
    parser.add_argument("--allow-dirty", action="store_true", help="run on a tree with uncommitted changes")
    args = parser.parse_args()
    if not os.path.isdir("ToviApp/core") or not os.path.isdir(".git") and not os.path.isfile(".git"):
        sys.exit("run from the project root")

    files = tracked_files()
    if args.check:
        edges, counts = folder_graph(files, {}, read_file)
        failures = check_graph(edges, counts)
        print_test_areas(files, {})
        for failure in failures:
            print(failure)
        sys.exit(1 if failures else 0)
    if not args.dry_run and not args.allow_dirty and run("git", "status", "--porcelain"):
        sys.exit("the tree has uncommitted changes: commit or stash them first (or --allow-dirty)")

    source_moves, unplaced = plan_sources(files)
    test_moves, unplaced_tests, label_problems, emptied = plan_tests(files, source_moves)
    if unplaced or unplaced_tests or label_problems:
        for f in unplaced:
            print(f"cannot place {f}: add its stem to CORE or WIDGETS in {sys.argv[0]}")
        for f in unplaced_tests:
            print(f"cannot place {f}: add its stem to TEST_AREAS in {sys.argv[0]}")
        for problem in label_problems:
            print(f"labels differ: {problem}")
        sys.exit(2)
    all_moves = {**source_moves, **test_moves}
    targets = collections.Counter(all_moves.values())
    clashes = [t for t, n in targets.items() if n > 1 or (t in set(files) and t not in all_moves)]
    if clashes:
        sys.exit("two files would land on one path: " + ", ".join(sorted(clashes)))

    # The graph of the plan, checked before anything moves.
    edges, counts = folder_graph(files, source_moves, read_file)
    failures = check_graph(edges, counts)
    print_test_areas(files, test_moves)
    print(f"{len(source_moves)} source files and {len(test_moves)} test files to move; "
          f"{len(emptied)} emptied test areas lose their LABELS file")
    if failures:
        for failure in failures:
            print(failure)
        sys.exit(1)
    if args.dry_run:
        for old, new in sorted(all_moves.items()):
            print(f"  {old} -> {new}")
        rewritten = apply(all_moves, files, dry_run=True)
        print(f"{len(rewritten)} files would have paths fixed")
        return

    commits = 0
    # Sources first, then the tests, each its own commit: `files` is read again between them.
    for label, moves, removed, message in (
            ("sources", source_moves, [], "Application sources move into feature folders"),
            ("tests", test_moves, emptied, "Application tests regroup into areas that mirror the source folders")):
        files = tracked_files()
        rewritten = apply(moves, files, dry_run=False, removed=removed)
        add_unity_loners(rewritten)
        write(rewritten)
        print(f"{label}: {len(moves)} files moved, {len(rewritten)} files had paths fixed")
        if args.commit:
            commits += commit(message, moves, rewritten, removed, args.two_step)
    files = tracked_files()
    edges, counts = folder_graph(files, {}, read_file)
    failures = check_graph(edges, counts)
    flat = subprocess.run(["git", "grep", "-n", "-E", r'#include "(core|widgets)/[A-Za-z0-9_]+\.(hpp|h)"'],
                          text=True, stdout=subprocess.PIPE)
    leftovers = flat.stdout if flat.returncode == 0 else ""
    if leftovers:
        failures.append("includes still naming the old flat folders:\n" + leftovers)
    if args.commit:
        print(f"{commits} commits made")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
