// The slot files, the current-slot file, installing a recording, and which prompt files a
// request may name.
#include "audio/slots.h"
#include "audio/tests/standin.h"
#include "tests/harness/case_name.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One table row: what the current-slot file holds, and the slot read_current(1) must return, where
// 1 is the fallback the test passes in.
struct current_case {
    const char* name;
    const char* text;  // null: no file
    int expect;
};

// GoogleTest prints a failing parameter with this overload, so a failure names the row instead of
// dumping the struct's bytes.
void PrintTo(const current_case& c, std::ostream* os) { *os << c.name; }

class CurrentSlot : public ::testing::TestWithParam<current_case> {};

TEST_P(CurrentSlot, IsReadAsOneDecimalNumber) {
    standin::scratch dir;
    const ogm_slots slots(dir.path());
    if (GetParam().text != nullptr) standin::write(dir.file("current"), GetParam().text);
    // The rows show that the argument is returned whenever the file is absent or is not exactly
    // one number, as in "missing", "text" and "too_big", which all give 1.
    EXPECT_EQ(slots.read_current(1), GetParam().expect);
}

// Blanks and line ends around the number are accepted, but a trailing character, a second number,
// text after the line end or a value that overflows gives the fallback; "zero" shows 0 is read as
// a real slot, not as failure.
INSTANTIATE_TEST_SUITE_P(Table, CurrentSlot,
                         ::testing::Values(current_case{"missing", nullptr, 1}, current_case{"three", "3", 3},
                                           current_case{"zero", "0", 0}, current_case{"empty", "", 1},
                                           current_case{"text", "abc", 1}, current_case{"trailing", "4x", 1},
                                           current_case{"line_end", "5\n", 5},
                                           current_case{"spaces_around", " \t6 \r\n", 6},
                                           current_case{"only_spaces", " \n", 1},
                                           current_case{"two_numbers", "5 6\n", 1},
                                           current_case{"text_after_line_end", "5\nx", 1},
                                           current_case{"too_big", "99999999999", 1}),
                         case_name());

TEST(Slots, PathsAndTheCurrentFile) {
    standin::scratch dir;
    const ogm_slots slots(dir.path());
    // A default-constructed ogm_slots works in /mnt/cf/ogm, and copy_text(n) is the cp command
    // that installs slot 0 into slot n.
    EXPECT_EQ(ogm_slots().ogm_slot_path(4), "/mnt/cf/ogm/4");
    EXPECT_EQ(ogm_slots().copy_text(4), "cp /mnt/cf/ogm/0 /mnt/cf/ogm/4");
    // Writing 12 before 4 checks that the file is truncated: were it not, the shorter write would
    // leave "42".
    slots.write_current(12);
    slots.write_current(4);
    EXPECT_EQ(standin::read(dir.file("current")), "4");  // rewritten whole, no line end
    EXPECT_EQ(slots.read_current(1), 4);
    // readable depends on the slot file existing; its content is not checked, since one byte "x"
    // is enough.
    EXPECT_FALSE(slots.readable(4));
    standin::write(dir.file("4"), "x");
    EXPECT_TRUE(slots.readable(4));
}

TEST(Slots, CopyFromZeroReplacesTheSlot) {
    standin::scratch dir;
    const ogm_slots slots(dir.path());
    // A 3000-byte pattern, so the byte-for-byte check below covers more than a few bytes.
    standin::write(dir.file("0"), standin::pattern(3000));
    standin::write(dir.file("4"), "old");
    ASSERT_TRUE(slots.copy_from_zero(4));
    EXPECT_EQ(standin::read(dir.file("4")), standin::pattern(3000));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("4").c_str(), &st), 0);
    // Only the permission bits are compared, and they must be exactly 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Nothing is left behind but the slots.
    size_t entries = 0;
    // Only regular files are counted, so slots 0 and 4 give 2, and any temporary file left by the
    // install would make it 3.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2u);
}

TEST(Slots, FailedCopyKeepsTheOldSlot) {
    standin::scratch dir;
    const ogm_slots slots(dir.path());
    standin::write(dir.file("4"), "old");
    std::ostringstream log;
    // Errors are captured in a string so the message can be checked, then sent back to std::cerr
    // so later tests log normally.
    g_log.set_error_stream(&log);
    EXPECT_FALSE(slots.copy_from_zero(4));  // no recording in slot 0
    g_log.set_error_stream(&std::cerr);
    EXPECT_EQ(standin::read(dir.file("4")), "old");
    // The logged failure carries the full cp command with the scratch paths, the same form
    // copy_text produces.
    EXPECT_NE(log.str().find("failed to install ogm: cp " + dir.file("0") + " " + dir.file("4")), std::string::npos);
}

struct prompt_case {
    const char* path;
    bool allowed;
};

// The path is quoted so that the empty-path row is still visible in failure output.
void PrintTo(const prompt_case& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class PromptPath : public ::testing::TestWithParam<prompt_case> {};

TEST_P(PromptPath, OnlyFilesDirectlyInThePromptDirectory) {
    EXPECT_EQ(ogm_slots::is_prompt_path(GetParam().path), GetParam().allowed) << GetParam().path;
}

// Only a file name directly under /usr/share/vmenu/ passes: the directory itself, "..", a
// subdirectory, a sibling sharing the prefix ("vmenux"), a relative name and the empty string are
// all refused. Rows are named by index because a path cannot be a test name.
INSTANTIATE_TEST_SUITE_P(Table, PromptPath,
                         ::testing::Values(prompt_case{"/usr/share/vmenu/welcome.raw", true},
                                           prompt_case{"/usr/share/vmenu/aa_record_choose.raw", true},
                                           prompt_case{"/usr/share/vmenu/", false},
                                           prompt_case{"/usr/share/vmenu", false},
                                           prompt_case{"/usr/share/vmenu/../../../etc/shadow", false},
                                           prompt_case{"/usr/share/vmenu/sub/x.raw", false},
                                           prompt_case{"/usr/share/vmenu/..", false},
                                           prompt_case{"/usr/share/vmenux/welcome.raw", false},
                                           prompt_case{"/mnt/cf/ogm/1", false},
                                           prompt_case{"welcome.raw", false},
                                           prompt_case{"", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
