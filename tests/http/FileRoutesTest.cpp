/*
 * Tests the /file and /upload routes by sending requests through a RouteTestServer and RouteClient
 * and checking status, headers and body, and also tests the name, folder and type helpers those
 * routes use. The /file fixture builds a fresh temporary tree of files, symbolic links and a FIFO
 * beneath a root that is itself a link. The upload tests write into the uploads folder of the
 * process-wide SandboxServices instance and inspect the resulting files and permissions there. The
 * last test compares the route's content types with those of the artifact store.
 */
#include "http/FileRoutes.hpp"
#include "store/ArtifactStore.hpp"

#include "RouteHarness.hpp"
#include "platform/Text.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sys/stat.h>

namespace tovi {
namespace {

using testing::readFile;
using testing::parseBody;
using testing::Response;
using testing::RouteClient;
using testing::TempDir;
using testing::RouteTestServer;
using testing::writeFile;

// Percent-encodes every byte except letters, digits, "-", ".", "_", "~" and "/", so a path keeps
// its slashes as written; a space (0x20) becomes "%20".
std::string encodeQueryValue(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps bytes of 0x80 and above from going negative, so each UTF-8
    // byte becomes exactly two hex digits.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
            || c == '/' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            // The high four bits of the byte index the first digit and the low four bits the
            // second.
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

// Every test gets its own instance, so each starts from a new temporary tree: "code" is reached
// through the root, "codex" is a sibling whose name begins the same way, and "outside" sits next
// to both.
class FileRouteTest : public ::testing::Test {
protected:
    FileRouteTest()
    {
        writeFile(m_dir / "code/a.ts", "export const a = 1;\n");
        writeFile(m_dir / "code/sub/Logo.PNG", "png bytes");
        // These two files sit one byte either side of the served-size bound, so the 200 case and
        // the 413 case differ only in that byte.
        writeFile(m_dir / "code/exact.bin", std::string(kMaxServedFileBytes, 'e'));
        writeFile(m_dir / "code/over.bin", std::string(kMaxServedFileBytes + 1, 'o'));
        writeFile(m_dir / "codex/x.txt", "next door");
        writeFile(m_dir / "outside/secret.txt", "secret");
        // link-out leads out of the root and link-in stays inside it, so the check must look at
        // where a link resolves, not where it sits.
        std::filesystem::create_symlink(m_dir / "outside/secret.txt", m_dir / "code/link-out.txt");
        std::filesystem::create_symlink(m_dir / "code/a.ts", m_dir / "code/link-in.ts");
        std::filesystem::create_symlink(m_dir / "code", m_dir / "rootlink");
        // The FIFO must come back as 404; reading it would wait for a writer.
        EXPECT_EQ(::mkfifo((m_dir / "code/pipe").c_str(), 0600), 0);
    }

    // The path is encoded because test paths may contain characters that are not allowed raw in a
    // query.
    Response get(const std::string& path) { return m_client.request("GET", "/file?path=" + encodeQueryValue(path)); }
    // Gives absolute paths under the temporary folder; the relative case in the refusal test shows
    // a relative path gets 404.
    std::string at(const std::string& relative) const { return (m_dir.path() / relative).string(); }

    // Members are built in declaration order, so m_dir exists before m_server's initializer reads
    // its path, and m_server before m_client takes its context.
    TempDir m_dir;
    // The root is a symbolic link to "code": roots are resolved like the requested paths.
    RouteTestServer m_server{{(m_dir.path() / "rootlink").string()}};
    RouteClient m_client{m_server.context};
};

TEST_F(FileRouteTest, ServesFilesInsideTheRootsWithTheirContentType)
{
    struct Case {
        std::string path;
        const char* type;
        std::string body;
    };
    // The cases reach the root through its link, through "..", from a folder outside it, and
    // through a link that stays inside; the exact-limit file has an unknown extension and so is
    // text/plain.
    const Case kCases[] = {
        {at("code/a.ts"), "text/plain; charset=utf-8", "export const a = 1;\n"},
        {at("code/sub/Logo.PNG"), "image/png", "png bytes"},
        {at("rootlink/sub/../a.ts"), "text/plain; charset=utf-8", "export const a = 1;\n"},
        {at("outside/../code/a.ts"), "text/plain; charset=utf-8", "export const a = 1;\n"},
        {at("code/link-in.ts"), "text/plain; charset=utf-8", "export const a = 1;\n"},
        {at("code/exact.bin"), "text/plain; charset=utf-8", std::string(kMaxServedFileBytes, 'e')},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        const Response response = get(c.path);
        ASSERT_EQ(response.status, 200);
        // The names are compared as a whole list, so an extra header or a change of order fails
        // the test.
        EXPECT_EQ(response.headerNames(), (std::vector<std::string>{"content-type", "content-length", "cache-control"}));
        EXPECT_EQ(response.header("content-type"), c.type);
        EXPECT_EQ(response.header("cache-control"), "no-store");
        // EXPECT_TRUE on the comparison keeps a failure from printing the megabyte-long body.
        EXPECT_TRUE(response.body == c.body);
    }
}

TEST_F(FileRouteTest, RefusesWhatIsOutsideMissingOrNotARegularFile)
{
    // Every case gets the same 404 and "not found" body, so the answer does not say which check
    // refused the path.
    const std::string kCases[] = {
        "",                       // no path
        at("codex/x.txt"),        // a sibling whose name starts like the root
        at("outside/secret.txt"), // outside
        at("code/../outside/secret.txt"),
        at("code/link-out.txt"), // a link inside pointing out
        at("code/missing.txt"),  // missing
        at("code"),              // the root itself is admitted, but it is a folder
        at("code/sub"),          // a folder
        at("code/pipe"),         // a FIFO must not block the loop
        "relative/path.txt",
    };
    for (const std::string& path : kCases) {
        SCOPED_TRACE(path);
        const Response response = get(path);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, "not found");
    }
    // No path parameter at all, as distinct from the empty value in the first case.
    EXPECT_EQ(m_client.request("GET", "/file").status, 404);
}

TEST_F(FileRouteTest, FileOverTheLimitAnswers413WithItsSize)
{
    const Response response = get(at("code/over.bin"));
    ASSERT_EQ(response.status, 413);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("cache-control"), "");
    // The size is kMaxServedFileBytes + 1 from over.bin, so the bound itself is 1,048,576 bytes;
    // this answer carries no "no-store" value.
    EXPECT_EQ(parseBody(response),
              nlohmann::json({{"error", "file too large"}, {"sizeBytes", 1'048'577}, {"maxBytes", 1'048'576}}));
}

TEST_F(FileRouteTest, TildeIsTheHomeFolder)
{
    TempDir home;
    writeFile(home / "notes-root/today.md", "# Today\n");
    // The third argument sets the home folder, so both the root "~/notes-root" and the requested
    // "~/..." path expand against the temporary one.
    RouteTestServer server({"~/notes-root"}, serverRoutes(), home.path());
    RouteClient client(server.context);
    const Response response = client.request("GET", "/file?path=~/notes-root/today.md");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "text/markdown; charset=utf-8");
    EXPECT_EQ(response.body, "# Today\n");
}

TEST_F(FileRouteTest, WithoutRootsNothingIsServed)
{
    // A default RouteTestServer has no roots, so even a file that exists gets 404.
    RouteTestServer server;
    RouteClient client(server.context);
    EXPECT_EQ(client.request("GET", "/file?path=" + encodeQueryValue(at("code/a.ts"))).status, 404);
}

TEST(MimeType, ByExtensionIgnoringCase)
{
    struct Case {
        const char* path;
        const char* type;
    };
    // Case is ignored ("ZIP", "MD", "PNG"); a name without an extension, such as a dotfile like
    // ".env" or "Makefile", falls back to text/plain, and "/a.b/noext" checks that a dot in a
    // folder name is not read as an extension.
    const Case kCases[] = {
        {"/a/b.ts", "text/plain; charset=utf-8"},
        {"/a/.env", "text/plain; charset=utf-8"},
        {"/a/Makefile", "text/plain; charset=utf-8"},
        {"/a/x.ZIP", "application/zip"},
        {"/a/p.swift", "text/plain; charset=utf-8"},
        {"/a/x.unknown", "text/plain; charset=utf-8"},
        {"/a/README.MD", "text/markdown; charset=utf-8"},
        {"/a/p.mdx", "text/markdown; charset=utf-8"},
        {"/a/i.htm", "text/html; charset=utf-8"},
        {"/a/s.scss", "text/css; charset=utf-8"},
        {"/a/d.json", "application/json"},
        {"/a/c.yml", "application/yaml"},
        {"/a/c.toml", "application/toml"},
        {"/a/f.xml", "application/xml"},
        {"/a/t.csv", "text/csv"},
        {"/a/i.PNG", "image/png"},
        {"/a/i.jpeg", "image/jpeg"},
        {"/a/i.gif", "image/gif"},
        {"/a/i.svg", "image/svg+xml"},
        {"/a/i.webp", "image/webp"},
        {"/a/d.pdf", "application/pdf"},
        {"/a.b/noext", "text/plain; charset=utf-8"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mimeType(c.path), c.type);
    }
}

TEST(UploadNames, SanitisersKeepOnePlainComponent)
{
    struct Case {
        const char* input;
        const char* component;
        const char* filename;
    };
    // The expected values define the rules: the component form replaces "/", spaces and brackets
    // with "_" and trims edge dashes or spaces, giving "x" for an empty or dot-only result. The
    // filename form keeps only the last component, keeps inner spaces and gives "file" for empty
    // input; "a/b c" becomes "a_b_c" and "b c".
    const Case kCases[] = {
        {"..", "x", ".."},
        {"a/b c", "a_b_c", "b c"},
        {"._-", "x", "._-"},
        {"", "x", "file"},
        {"///", "x", "_"},
        {"dir/sub/final.txt", "dir_sub_final.txt", "final.txt"},
        {"  my (copy).txt  ", "my__copy_.txt", "my _copy_.txt"},
        {"Café 日本", "Café_日本", "Café 日本"},
        {"-note-1-", "note-1", "-note-1-"},
        {"a\tb", "a_b", "a_b"},
        {"x\r\n", "x", "x__"},
        {"trail/", "trail", "trail"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitizePathComponent(c.input), c.component);
        EXPECT_EQ(sanitizeFilename(c.input), c.filename);
    }
}

// Uploads land in the uploads folder that every test shares through SandboxServices::instance(),
// so each test uses a noteId of its own.
class UploadRouteTest : public ::testing::Test {
protected:
    Response upload(const std::string& query, const std::string& body)
    {
        return m_client.request("POST", "/upload?" + query, body);
    }

    RouteTestServer m_server;
    RouteClient m_client{m_server.context};
};

TEST_F(UploadRouteTest, StoresTheBodyUserOnlyUnderTheNotesFolder)
{
    // noteId "note/1" becomes the folder "note_1"; the name "dir/report (v1).txt" keeps only its
    // last component, with the brackets turned into "_", giving "report _v1_.txt".
    const Response response = upload("noteId=note%2F1&name=dir%2Freport%20(v1).txt", "first");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("cache-control"), "no-store");
    const std::filesystem::path expected = tovi::testing::SandboxServices::instance().folders().uploads / "note_1"
                                           / "report _v1_.txt";
    EXPECT_EQ(parseBody(response),
              nlohmann::json({{"path", expected.string()}, {"name", "report _v1_.txt"}, {"sizeBytes", 5}}));
    EXPECT_EQ(readFile(expected), "first");

    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permissions: 0600 for the file
    // and 0700 for its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(expected.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The same note and name again: only the second body stays, and no temporary file is left.
    ASSERT_EQ(upload("noteId=note%2F1&name=dir%2Freport%20(v1).txt", "second!").status, 200);
    EXPECT_EQ(readFile(expected), "second!");
    // Counting directory entries shows the folder holds only the stored file after the overwrite.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(expected.parent_path()), {}), 1);
}

TEST_F(UploadRouteTest, RefusesMissingNamesEmptyBodiesAndDotNames)
{
    struct Case {
        const char* query;
        const char* body;
        int status;
        const char* answer;
    };
    const Case kCases[] = {
        {"name=a.txt", "x", 400, "missing noteId or name"},
        {"noteId=n", "x", 400, "missing noteId or name"},
        {"noteId=&name=a.txt", "x", 400, "missing noteId or name"},
        {"noteId=n&name=", "x", 400, "missing noteId or name"},
        {"noteId=n&name=a.txt", "", 400, "empty body"},
        // A last component "." or ".." names a folder, never a file.
        {"noteId=dots&name=..", "x", 400, "bad name"},
        {"noteId=dots&name=.", "x", 400, "bad name"},
        {"noteId=dots&name=sub%2F.", "x", 400, "bad name"},
        {"noteId=dots&name=sub%2F..%2F", "x", 400, "bad name"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.query);
        const Response response = upload(c.query, c.body);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.answer);
    }
    // The refused dot names create no "dots" folder, so the name check runs before any folder is
    // made.
    EXPECT_FALSE(std::filesystem::exists(tovi::testing::SandboxServices::instance().folders().uploads / "dots"));
}

// Every byte as %XX, as a phone's form encoding sends a name it does not keep as it is.
std::string percentEncoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        char hex[4];
        // "%%%02X" writes a literal "%" and two upper-case hex digits, so 'a' becomes "%61"; hex
        // holds those three characters and the terminator.
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

// Note ids become one folder name of at most 255 bytes: a longer one is cut at a character
// boundary and ends in a digest of the whole id, so two long ids that share their start get
// folders of their own; "." and ".." stay inside the uploads folder.
TEST_F(UploadRouteTest, NoteIdsGiveOneFolderWithinTheFileSystemsLimit)
{
    auto repeated = [](const std::string& unit, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += unit;
        return out;
    };
    struct Case {
        const char* name;
        std::string noteId;
        std::string folderStart; // the folder name begins with it
        bool cut;                // a digest follows the start
    };
    // Each character is 3 bytes, so 94 of them make 282 bytes, more than 255; 79 of them (237
    // bytes) plus "-" and 16 digits make 254, while 80 would make 257.
    const std::string japanese = repeated("\u65E5", 94); // 282 bytes
    const std::string ascii = repeated("a", 300);
    const Case kCases[] = {
        {"94 Japanese characters", japanese, repeated("\u65E5", 79), true}, // 237 bytes, then "-" and 16 digits
        {"300 ASCII characters", ascii, repeated("a", 238), true},
        {"long id sharing the start of another", ascii + "b", repeated("a", 238), true},
        {"255 bytes", repeated("n", 255), repeated("n", 255), false},
        {"256 bytes", repeated("n", 256), repeated("n", 238), true},
        {"two dots", "..", "x", false},
        {"one dot", ".", "x", false},
    };
    // Seven cases; the two dot ids both map to "x", so six distinct folders are expected.
    std::set<std::string> folders;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Response response = upload("noteId=" + percentEncoded(c.noteId) + "&name=a.txt", c.name);
        ASSERT_EQ(response.status, 200) << response.body;
        const std::filesystem::path stored = parseBody(response)["path"].get<std::string>();
        EXPECT_EQ(stored.parent_path().parent_path(), tovi::testing::SandboxServices::instance().folders().uploads);
        const std::string folder = stored.parent_path().filename().string();
        EXPECT_EQ(readFile(stored), c.name);
        EXPECT_LE(folder.size(), 255u);
        EXPECT_TRUE(text::isValidUtf8(folder));
        EXPECT_TRUE(folder.starts_with(c.folderStart)) << folder;
        if (c.cut) {
            // The 17 extra bytes are the "-" followed by 16 lower-case hex digits, checked on the
            // next two lines.
            ASSERT_EQ(folder.size(), c.folderStart.size() + 17) << folder;
            EXPECT_EQ(folder[c.folderStart.size()], '-');
            EXPECT_EQ(folder.find_first_not_of("0123456789abcdef", c.folderStart.size() + 1), std::string::npos);
        } else {
            EXPECT_EQ(folder, c.folderStart);
        }
        // The helper on its own must give the same folder the route used.
        EXPECT_EQ(uploadFolderName(c.noteId), folder);
        folders.insert(folder);
    }
    EXPECT_EQ(folders.size(), 6u); // the two dot ids share "x"; every long id has a folder of its own
}

// Long names (a 94-character Japanese name is 274 bytes): the file is stored under a name the file
// system accepts, at most 255 bytes cut at a character boundary with its extension kept, and the
// answer names what was stored.
TEST_F(UploadRouteTest, LongNamesAreStoredWithinTheFileSystemsLimit)
{
    struct Case {
        const char* name;
        std::string unit; // repeated to make the stem
        std::string extension;
        std::size_t bytes; // of the whole name
        std::size_t storedBytes;
    };
    // For the 3-byte 256 case the stem is 84 characters (252 bytes) plus ".txt"; 84 characters no
    // longer fit in 255, so 83 (249 bytes) plus ".txt" give 253.
    const Case kCases[] = {
        {"ascii 213", "a", ".txt", 213, 213},
        {"ascii 214", "a", ".txt", 214, 214},
        {"ascii 255", "a", ".txt", 255, 255},
        {"ascii 256", "a", ".txt", 256, 255},
        {"3-byte 213", "\u65E5", ".md", 213, 213},
        {"3-byte 214", "\u65E5", ".txt", 214, 214},
        {"3-byte 255", "\u65E5", ".md", 255, 255},
        {"3-byte 256", "\u65E5", ".txt", 256, 253}, // 83 whole characters and ".txt"
    };
    std::set<std::string> storedNames;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string name;
        // Whole units are added while there is room, so a length that 3-byte units cannot reach
        // exactly would stop the test at the next assertion.
        while (name.size() + c.extension.size() < c.bytes)
            name += c.unit;
        name += c.extension;
        ASSERT_EQ(name.size(), c.bytes);

        const Response response = upload("noteId=long&name=" + percentEncoded(name), c.name);
        ASSERT_EQ(response.status, 200) << response.body;
        const nlohmann::json answer = parseBody(response);
        const std::string stored = answer["name"];
        storedNames.insert(stored);
        EXPECT_EQ(stored.size(), c.storedBytes);
        EXPECT_TRUE(stored.ends_with(c.extension));
        EXPECT_TRUE(text::isValidUtf8(stored));
        // A name of 255 bytes or less is stored unchanged; a longer one keeps a prefix of the
        // original stem, followed by the extension.
        if (c.bytes <= 255)
            EXPECT_EQ(stored, name);
        else
            EXPECT_TRUE(name.starts_with(stored.substr(0, stored.size() - c.extension.size())));
        EXPECT_EQ(answer["path"],
                  (tovi::testing::SandboxServices::instance().folders().uploads / "long" / stored).string());
        EXPECT_EQ(readFile(tovi::testing::SandboxServices::instance().folders().uploads / "long" / stored), c.name);
    }
    // No temporary file is left behind (the 256-byte ASCII name is stored as the 255-byte one).
    EXPECT_EQ(storedNames.size(), 7u);
    // Eight uploads give seven files because "ascii 256" is stored under the same name as "ascii
    // 255" and replaces it; seven entries mean no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tovi::testing::SandboxServices::instance().folders().uploads
                                                                / "long"),
                            {}),
              7);
}

TEST_F(UploadRouteTest, AcceptsExactlyTheLimitAndRefusesOneByteMore)
{
    // kMaxUploadBytes is 26,214,400 bytes, as the 413 answer below shows.
    const std::string limit(kMaxUploadBytes, 'u');
    const Response stored = upload("noteId=big&name=limit.bin", limit);
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(std::filesystem::file_size(tovi::testing::SandboxServices::instance().folders().uploads / "big/limit.bin"),
              kMaxUploadBytes);

    // Past the route's own check too, with the route entry's body limit raised.
    RouteTable raised;
    // A table with the body limit doubled lets a one-byte-over body get past the entry's limit, so
    // the 413 must come from handleUpload itself.
    raised.add(
        "POST", "/upload",
        [](const RouteContext& context, HTTPRequest& request, const RouteTable::Captures&) {
            return handleUpload(context, request);
        },
        RouteAccess::token, RouteBody{kMaxUploadBytes * 2, "file too large"});
    RouteTestServer roomy({}, std::move(raised));
    RouteClient client(roomy.context);
    const Response refused = client.request("POST", "/upload?noteId=big&name=over.bin", limit + "!");
    ASSERT_EQ(refused.status, 413);
    EXPECT_EQ(refused.header("content-type"), "application/json");
    EXPECT_EQ(parseBody(refused),
              nlohmann::json({{"error", "file too large"}, {"sizeBytes", 26'214'401}, {"maxBytes", 26'214'400}}));
    // A refused upload writes no file.
    EXPECT_FALSE(std::filesystem::exists(tovi::testing::SandboxServices::instance().folders().uploads / "big/over.bin"));
}

TEST_F(UploadRouteTest, UnwritableUploadsFolderAnswersMkdirFailed)
{
    // A file where the note's folder should be.
    writeFile(tovi::testing::SandboxServices::instance().folders().uploads / "blocked", "not a folder");
    // Creating the "blocked" folder fails because a regular file already has that name, so the
    // route answers 500 with the JSON error.
    const Response response = upload("noteId=blocked&name=a.txt", "x");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, R"({"error":"mkdir failed"})");
}

} // namespace
} // namespace tovi

// One table: for every extension either side names, /file and the artifact store give the same
// type; they differ only in their answer for an extension the table does not know.
TEST(MimeType, FileRouteAndArtifactStoreShareOneTable)
{
    // Every extension listed is known to both sides, so the two must agree on each.
    for (const char* extension : {"html", "htm",  "md",   "markdown", "mdx", "css", "scss", "sass", "less", "json",
                                  "yaml", "yml",  "toml", "xml",      "csv", "pdf", "png",  "jpg",  "jpeg", "gif",
                                  "svg",  "webp", "zip",  "swift",    "ts",  "py",  "txt",  "log",  "env",  "proto"}) {
        SCOPED_TRACE(extension);
        const std::string name = std::string("/a/File.") + extension;
        EXPECT_EQ(tovi::mimeType(name), tovi::ArtifactStore::mimeForPath(name));
    }
    // For an unknown extension they differ: the route gives text/plain and the store gives
    // application/octet-stream.
    EXPECT_EQ(tovi::mimeType("/a/x.unknown"), "text/plain; charset=utf-8");
    EXPECT_EQ(tovi::ArtifactStore::mimeForPath("/a/x.unknown"), "application/octet-stream");
}
