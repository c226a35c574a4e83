// Exception texts and the text conversions of attribute values.
#include "gui/ipc/conversions.h"
#include "gui/ipc/exception.h"

#include <QTest>

#include <cerrno>
#include <cmath>
#include <string>

// The slots share no state: each checks the conversion helpers or Exception's formatting against
// literal inputs.
class ConversionsTest : public QObject {
    Q_OBJECT
private slots:
    void exceptionTextIsFormattedAndCut() {
        // Exception formats its arguments printf-style, so the %s and the two %d values 3 and 10
        // are spliced into the text.
        QCOMPARE(std::string(Exception("%s: short send (%d < %d)", "f()", 3, 10).what()), std::string("f(): short send (3 < 10)"));
        const std::string long_text(5000, 'x');
        // A 5000-character argument comes back as exactly 4095 characters, so the formatted text
        // is cut at that length rather than refused.
        QCOMPARE(std::string(Exception("%s", long_text.c_str()).what()), std::string(4095, 'x'));
        // errno_string reads the current errno, so errno is set just before the call.
        errno = ENOENT;
        QCOMPARE(errno_string(), std::string("No such file or directory"));
    }

    void toText() {
        QCOMPARE(int_to_string(-42), std::string("-42"));
        QCOMPARE(uint_to_string(4294967295u), std::string("4294967295"));
        QCOMPARE(bool_to_string(true), std::string("true"));
        QCOMPARE(bool_to_string(false), std::string("false"));
        // Floats are written with six decimals, like printf's %f, and infinities as inf and -inf.
        const struct { float value; const char* text; } floats[] = {
            {0.25f, "0.250000"}, {2.5f, "2.500000"}, {-1.0f, "-1.000000"},
            {INFINITY, "inf"}, {-INFINITY, "-inf"},
        };
        for (const auto& c : floats) QCOMPARE(float_to_string(c.value), std::string(c.text));
    }

    void fromText() {
        // Parsing stops at the first character that does not fit, so "12abc" gives 12 and text
        // with no digits gives 0. "-7" read as unsigned wraps to 4294967289, which is 2^32 - 7.
        // Only the exact text true gives true.
        const struct { const char* text; int i; unsigned u; float f; bool b; } cases[] = {
            {"12abc", 12, 12, 12.0f, false},
            {"abc", 0, 0, 0.0f, false},
            {"", 0, 0, 0.0f, false},
            {"-7", -7, 4294967289u, -7.0f, false},
            {" 3", 3, 3, 3.0f, false},
            {"1.5", 1, 1, 1.5f, false},
            {"true", 0, 0, 0.0f, true},
            {"True", 0, 0, 0.0f, false},
            {"1", 1, 1, 1.0f, false},
        };
        for (const auto& c : cases) {
            QCOMPARE(string_to_int(c.text), c.i);
            QCOMPARE(string_to_uint(c.text), c.u);
            QCOMPARE(string_to_float(c.text), c.f);
            QCOMPARE(string_to_bool(c.text), c.b);
        }
        QCOMPARE(string_to_float("inf"), INFINITY);
        QCOMPARE(string_to_float("-inf"), -INFINITY);
    }

    void stripDeclaration() {
        // A leading <?xml ... ?> and the newline after it are removed. Text with no declaration,
        // or with one that never closes, is left unchanged.
        const struct { const char* in; const char* out; } cases[] = {
            {"<?xml version=\"1.0\"?>\n<a x=\"1\"/>", "<a x=\"1\"/>"},
            {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "<a/>"},
            {"<?xml version=\"1.0\"?>", ""},
            {"<a/>", "<a/>"},
            {"<?xml no end <a/>", "<?xml no end <a/>"},
            {"", ""},
        };
        for (const auto& c : cases) {
            std::string text = c.in;
            strip_xml_declaration(text);
            QCOMPARE(text, std::string(c.out));
        }
    }
};

QTEST_GUILESS_MAIN(ConversionsTest)
#include "conversions_test.moc"
