/*
 * Checks on a real file system what write_file_atomically leaves behind: the content, the mode,
 * the fate of links, and the error when it refuses a target. The large table prepares each target
 * as root, writes it from a child process without privileges, then compares the child's text and
 * inspects the folders as root again. Child and parent share only that text and the disk, so each
 * case states its outcome in those terms. The other tests need no root: they cover the temporary
 * name's length, an explicit mode with a replaced link, and repeated and empty writes.
 */
#include "common/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "imaging_support.h"
#include "tests/support/requirements.h"

namespace glimmora {
namespace {

namespace fs = std::filesystem;
using imaging::testing::folder_entries;
using imaging::testing::NOBODY;
using imaging::testing::read_bytes;
using imaging::testing::TempDir;
using imaging::testing::write_bytes;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

std::string text_of(const fs::path& path) {
  const std::vector<std::uint8_t> b = read_bytes(path);
  return {b.begin(), b.end()};
}

// Follows symlinks, so for a link this is the mode of the file it leads to. The mask keeps the
// nine rwx bits and drops setuid, setgid and sticky.
fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

// A file of `text` with `mode`, owned by the unprivileged user.
void nobody_file(const fs::path& path, const std::string& text, fs::perms mode) {
  write_bytes(path, bytes_of(text));
  fs::permissions(path, mode);
  // A failed ASSERT returns from this helper only; the case that called it goes on.
  ASSERT_EQ(::chown(path.c_str(), NOBODY, NOBODY), 0);
}

// Every target the writer meets, written by the unprivileged user (root would ignore every
// mode), and what must hold afterwards. `folder` is the user's own, writable unless a case
// locks it; `other` is a second folder of the user's.
TEST(WriteFileAtomically, TableOfTargets) {
  // Dropping privileges is not the only use of root here: the cases also give files to another
  // user and make device nodes.
  GLIMMORA_NEEDS_ROOT();
  // One target: prepare and check run in the parent as root, before and after the child's write.
  // Without an error the child must report "written"; with one, check still runs, to show that the
  // refused target was left alone.
  struct Case {
    const char* what;
    // Prepares the case and returns the path to write.
    std::function<fs::path(const fs::path& folder, const fs::path& other)> prepare;
    // The error the write must fail with, or none.
    std::optional<std::errc> error;
    std::function<void(const fs::path& folder, const fs::path& other)> check;
    // The end of the failure's text when it is not the error's own message.
    const char* detail = nullptr;
  };
  // A name as long as a folder takes: a 232-byte stem and "_icon.png".
  const std::string long_name = std::string(232, 'x') + "_icon.png";
  // An empty {} in the third place is the missing error: that write must succeed.
  const Case cases[] = {
      {"new file",
       [](const fs::path& f, const fs::path&) { return f / "icon.png"; },
       {},
       [](const fs::path& f, const fs::path&) {
         EXPECT_EQ(text_of(f / "icon.png"), "new");
         EXPECT_EQ(mode_of(f / "icon.png"), fs::perms(0644));  // 0666 less the umask 022
       }},
      {"existing file",
       [](const fs::path& f, const fs::path&) {
         // The old text is the longer one, so that a write which does not truncate shows: it would
         // leave "new, and longer than new".
         nobody_file(f / "icon.png", "old, and longer than new", fs::perms(0644));
         return f / "icon.png";
       },
       {},
       [](const fs::path& f, const fs::path&) { EXPECT_EQ(text_of(f / "icon.png"), "new"); }},
      {"symlink to a file",
       [](const fs::path& f, const fs::path& o) {
         // 0640 is not what a new file would get under the child's umask (0644), so finding it
         // afterwards proves that the old file's mode was carried over.
         nobody_file(o / "real.png", "old", fs::perms(0640));
         fs::create_symlink(o / "real.png", f / "icon.png");
         return f / "icon.png";
       },
       {},
       [](const fs::path& f, const fs::path& o) {
         // The link itself must survive and still lead to the same place, while the file behind it
         // gets the new content.
         EXPECT_TRUE(fs::is_symlink(f / "icon.png"));
         EXPECT_EQ(fs::read_symlink(f / "icon.png"), o / "real.png");
         EXPECT_EQ(text_of(o / "real.png"), "new");
         EXPECT_EQ(mode_of(o / "real.png"), fs::perms(0640));
         EXPECT_EQ(folder_entries(o), std::vector<std::string>{"real.png"});
       }},
      {"relative symlink to a missing file",
       [](const fs::path& f, const fs::path&) {
         // A relative link is resolved from the folder that holds it, not from the working folder,
         // so the new file has to appear in the other folder.
         fs::create_symlink("../other/later.png", f / "icon.png");
         return f / "icon.png";
       },
       {},
       [](const fs::path& f, const fs::path& o) {
         EXPECT_TRUE(fs::is_symlink(f / "icon.png"));
         EXPECT_EQ(text_of(o / "later.png"), "new");
       }},
      {"0600 file",
       [](const fs::path& f, const fs::path&) {
         // Falling back to the default 0644 here would open a private file to every user.
         nobody_file(f / "icon.png", "old", fs::perms(0600));
         return f / "icon.png";
       },
       {},
       [](const fs::path& f, const fs::path&) {
         EXPECT_EQ(text_of(f / "icon.png"), "new");
         EXPECT_EQ(mode_of(f / "icon.png"), fs::perms(0600));
       }},
      // A rename gives the path a new file: the other name keeps the old content. Keeping the
      // link would mean writing in place, which a failure could leave half done.
      {"hard-linked file",
       [](const fs::path& f, const fs::path& o) {
         nobody_file(f / "icon.png", "old", fs::perms(0604));
         fs::create_hard_link(f / "icon.png", o / "twin.png");
         return f / "icon.png";
       },
       {},
       [](const fs::path& f, const fs::path& o) {
         EXPECT_EQ(text_of(f / "icon.png"), "new");
         EXPECT_EQ(mode_of(f / "icon.png"), fs::perms(0604));
         EXPECT_EQ(text_of(o / "twin.png"), "old");
       }},
      {"writable file in a read-only folder",
       [](const fs::path& f, const fs::path&) {
         // With the folder at 0555 no temporary file can be created in it or renamed over the
         // target, so the new content has to go into the existing file itself. The longer old text
         // again shows a missing truncation.
         nobody_file(f / "icon.png", "old, and longer than new", fs::perms(0644));
         fs::permissions(f, fs::perms(0555));
         return f / "icon.png";
       },
       {},
       [](const fs::path& f, const fs::path&) {
         EXPECT_EQ(text_of(f / "icon.png"), "new");
         EXPECT_EQ(mode_of(f / "icon.png"), fs::perms(0644));
       }},
      {"read-only file",
       [](const fs::path& f, const fs::path&) {
         // A rename asks for write permission on the folder only and would succeed here. The
         // expected refusal means that the file's own mode is respected as well.
         nobody_file(f / "icon.png", "old", fs::perms(0444));
         return f / "icon.png";
       },
       std::errc::permission_denied,
       [](const fs::path& f, const fs::path&) {
         EXPECT_EQ(text_of(f / "icon.png"), "old");
         EXPECT_EQ(mode_of(f / "icon.png"), fs::perms(0444));
       }},
      {"new file in a read-only folder",
       [](const fs::path& f, const fs::path&) {
         // Unlike the writable file above, there is no existing file to write into, so the locked
         // folder makes the write fail.
         fs::permissions(f, fs::perms(0555));
         return f / "icon.png";
       },
       std::errc::permission_denied, [](const fs::path&, const fs::path&) {}},
      {"missing folder",
       [](const fs::path& f, const fs::path&) { return f / "no such folder" / "icon.png"; },
       std::errc::no_such_file_or_directory, [](const fs::path&, const fs::path&) {}},
      {"folder in the way",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f / "icon.png");
         // EXPECT, as a failed ASSERT returns without a value and so does not compile in a lambda
         // that returns a path.
         EXPECT_EQ(::chown((f / "icon.png").c_str(), NOBODY, NOBODY), 0);
         return f / "icon.png";
       },
       std::errc::is_a_directory,
       [](const fs::path& f, const fs::path&) { EXPECT_TRUE(fs::is_empty(f / "icon.png")); }},
      // A copy of /dev/null: replacing it with a file would break every program that writes
      // there.
      {"device node",
       [](const fs::path& f, const fs::path&) {
         // The node stays root's and its mode is cut by the parent's umask, yet the error must be
         // file_exists with the device text: the kind of file decides, not a denied permission.
         EXPECT_EQ(::mknod((f / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         return f / "null";
       },
       std::errc::file_exists,
       [](const fs::path& f, const fs::path&) { EXPECT_TRUE(fs::is_character_file(f / "null")); },
       "it is a device, not a regular file"},
      {"link to a device node",
       [](const fs::path& f, const fs::path& o) {
         // The kind is judged behind the link: neither the link nor the node may be replaced.
         EXPECT_EQ(::mknod((o / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         fs::create_symlink(o / "null", f / "icon.png");
         return f / "icon.png";
       },
       std::errc::file_exists,
       [](const fs::path& f, const fs::path& o) {
         EXPECT_TRUE(fs::is_symlink(f / "icon.png"));
         EXPECT_TRUE(fs::is_character_file(o / "null"));
       },
       "it is a device, not a regular file"},
      // Opening a named pipe would wait for a reader; it is refused before that.
      {"named pipe",
       [](const fs::path& f, const fs::path&) {
         EXPECT_EQ(::mkfifo((f / "pipe").c_str(), 0666), 0);
         return f / "pipe";
       },
       std::errc::file_exists,
       [](const fs::path& f, const fs::path&) { EXPECT_TRUE(fs::is_fifo(f / "pipe")); },
       "it is a named pipe, not a regular file"},
      {"socket",
       [](const fs::path& f, const fs::path&) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string name = (f / "sock").string();
         // sun_path is a small fixed array, so a long temporary folder path would not fit. The
         // copy below leaves its last byte at the zero set by the initialiser.
         EXPECT_LT(name.size(), sizeof address.sun_path);
         name.copy(address.sun_path, sizeof address.sun_path - 1);
         // Binding creates the socket's file, and closing the descriptor does not remove it, so it
         // is still there for the write.
         EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         return f / "sock";
       },
       std::errc::file_exists,
       [](const fs::path& f, const fs::path&) { EXPECT_TRUE(fs::is_socket(f / "sock")); },
       "it is a socket, not a regular file"},
      {"longest name the folder takes",
       [&long_name](const fs::path& f, const fs::path&) { return f / long_name; },
       {},
       [&long_name](const fs::path& f, const fs::path&) {
         // The name has 241 bytes. With a leading dot and a 14-byte suffix, as in TemporaryNames,
         // the temporary name would take 256, one more than a limit of 255, so it has to be cut
         // while the target keeps its full name.
         EXPECT_EQ(text_of(f / long_name), "new");
       }},
      {"longest name over an existing file",
       [&long_name](const fs::path& f, const fs::path&) {
         nobody_file(f / long_name, "old", fs::perms(0644));
         return f / long_name;
       },
       {},
       [&long_name](const fs::path& f, const fs::path&) {
         EXPECT_EQ(text_of(f / long_name), "new");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A folder from mkdtemp is open to its owner alone, here root; without this the child could
    // not reach the two folders inside.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path folder = dir / "folder";
    const fs::path other = dir / "other";
    for (const fs::path& f : {folder, other}) {
      fs::create_directory(f);
      ASSERT_EQ(::chown(f.c_str(), NOBODY, NOBODY), 0);
    }
    const fs::path target = c.prepare(folder, other);

    // Setting the umask in the child leaves the test process's own unchanged. An exception cannot
    // cross to the parent, so the outcome travels as text: "written", or the error's number, a
    // space and its message.
    const auto child = imaging::testing::run_as_nobody([&] {
      ::umask(022);
      try {
        write_file_atomically(target, bytes_of("new"));
        return std::string("written");
      } catch (const std::system_error& e) {
        return std::to_string(e.code().value()) + " " + e.what();
      }
    });
    // A nonzero status means that the child never got as far as reporting an outcome, so its text
    // is not worth comparing.
    ASSERT_EQ(child.exit_code, 0) << child.output;
    if (c.error) {
      const std::error_code expected = std::make_error_code(*c.error);
      // The message names the path that was asked for, even for a link: the link to a device is
      // reported as icon.png, not as the node behind it.
      EXPECT_EQ(child.output, std::to_string(expected.value()) + " Cannot write " +
                                  target.string() + ": " +
                                  (c.detail != nullptr ? c.detail : expected.message()));
    } else {
      EXPECT_EQ(child.output, "written");
    }
    c.check(folder, other);
    // Nothing but the written file in either folder: no temporary file left behind.
    fs::permissions(folder, fs::perms(0755));
    for (const fs::path& f : {folder, other}) {
      for (const std::string& name : folder_entries(f)) {
        EXPECT_NE(name.front(), '.') << "left behind: " << (f / name);
      }
    }
  }
}

// The temporary name stays within the folder's limit whatever the target's name.
TEST(WriteFileAtomically, TemporaryNames) {
  const std::string suffix = ".123.4.567.tmp";  // 14 bytes
  // What is left for the target's name is name_max less the dot and the 14 suffix bytes: 240 of
  // 255, 4 of 19, 3 of 18. Three bytes would end inside "é", so only "ab" stays. The literals are
  // split before "cd" because a hex escape would otherwise take those letters as further digits.
  struct Case {
    std::string name;
    std::size_t name_max;
    std::string expected;
  } cases[] = {
      {"icon.png", 255, ".icon.png" + suffix},
      {std::string(240, 'x'), 255, "." + std::string(240, 'x') + suffix},  // exactly 255
      {std::string(241, 'x'), 255, "." + std::string(240, 'x') + suffix},
      {std::string(232, 'x') + "_icon.png", 255, "." + std::string(232, 'x') + "_icon.pn" + suffix},
      // "é" is two bytes: a cut through it drops the whole character.
      {"ab\xc3\xa9"
       "cd",
       18, ".ab" + suffix},
      {"ab\xc3\xa9"
       "cd",
       19, ".ab\xc3\xa9" + suffix},
      {"icon.png", 10, "." + suffix},  // a folder too tight for any of the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.name_max));
    const std::string name = temp_name_for(c.name, suffix, c.name_max);
    EXPECT_EQ(name, c.expected);
    // The dot and the suffix alone make 15 bytes, so a limit of 10 cannot be kept and is left out
    // of this check.
    if (c.name_max > suffix.size()) {
      EXPECT_LE(name.size(), c.name_max);
    }
  }
}

// The counterpart of the table's symlink cases: with LinkHandling::replace the link gives way to a
// regular file, and the file it led to is not touched.
TEST(WriteFileAtomically, ExplicitModeAndLinkReplacement) {
  TempDir dir;
  write_bytes(dir / "elsewhere.txt", bytes_of("must survive"));
  fs::create_symlink(dir / "elsewhere.txt", dir / "launch.sh");
  write_file_atomically(dir / "launch.sh", std::string_view("#!/bin/sh\n"), fs::perms(0755),
                        LinkHandling::replace);
  EXPECT_FALSE(fs::is_symlink(dir / "launch.sh"));
  EXPECT_EQ(text_of(dir / "launch.sh"), "#!/bin/sh\n");
  // The umask is not set in this test, so an explicit mode has to come out exactly as given,
  // whatever the umask is.
  EXPECT_EQ(mode_of(dir / "launch.sh"), fs::perms(0755));
  EXPECT_EQ(text_of(dir / "elsewhere.txt"), "must survive");
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"elsewhere.txt", "launch.sh"}));
}

TEST(WriteFileAtomically, EmptyContentAndRepeatedWrites) {
  TempDir dir;
  const fs::path target = dir / "icon.png";
  // The rounds share one target: the first creates it, the second replaces it with longer text,
  // and the last must leave an empty file rather than the old content or none.
  for (const std::string text : {"first", "second, longer", ""}) {
    write_file_atomically(target, bytes_of(text));
    EXPECT_EQ(text_of(target), text);
  }
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"icon.png"});
}

}  // namespace
}  // namespace glimmora
