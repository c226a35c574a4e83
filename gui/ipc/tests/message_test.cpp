// The message tree: typed attribute values, the getters' defaults, equality and deep copies.
#include "gui/ipc/message.h"

#include <QTest>

#include <cmath>
#include <string>

namespace {

// Builds a value from text, then changes its type, so the stored text is converted to the new
// type.
AttrValue of_type(int type, const std::string& text) {
    AttrValue v(text);
    v.set_type(type);
    return v;
}

}  // namespace

class MessageTest : public QObject {
    Q_OBJECT
private slots:
    void typedGetters() {
        // One attribute of each kind of stored value; the getters then read them across types.
        AttrMap a;
        a["text7"] = std::string("7");
        a["word"] = std::string("abc");
        a["flag"] = true;
        a["True"] = std::string("True");
        a["one"] = std::string("1");
        a["none"] = AttrValue();
        a["half"] = 2.5f;
        a["inf"] = INFINITY;
        a["neg"] = -3;

        QCOMPARE(a.get_uint("text7", 0), 7u);
        // Text that is not a number reads as 0, not as the default; the default applies only when
        // the key is absent.
        QCOMPARE(a.get_uint("word", 0), 0u);
        QCOMPARE(a.get_uint("absent", 9), 9u);
        // A bool read as an int gives 0, and a value with no type also gives 0 rather than the
        // default 5.
        QCOMPARE(a.get_int("flag", 5), 0);
        QCOMPARE(a.get_int("neg", 0), -3);
        QCOMPARE(a.get_int("none", 5), 0);
        QCOMPARE(a.get_bool("flag", false), true);
        // get_bool is true only for the text true, so True and 1 both read as false.
        QCOMPARE(a.get_bool("True", false), false);
        QCOMPARE(a.get_bool("one", false), false);
        // A value with no type gives get_bool's default, as an absent key does, while get_int gave
        // 0 for the same value.
        QCOMPARE(a.get_bool("none", true), true);
        QCOMPARE(a.get_bool("absent", true), true);
        // Values that are not strings are rendered with the same text as float_to_string, six
        // decimals for 2.5.
        QCOMPARE(a.get_string("half", ""), std::string("2.500000"));
        QCOMPARE(a.get_string("inf", ""), std::string("inf"));
        QCOMPARE(a.get_string("absent", "d"), std::string("d"));
        QCOMPARE(a.get_qstring("text7", QString()), QStringLiteral("7"));
        QCOMPARE(a.get_qstring("absent", QStringLiteral("d")), QStringLiteral("d"));
    }

    void settersReplaceTypeAndValue() {
        AttrMap a;
        a.set_uint("line_id", 3);
        QCOMPARE(a["line_id"].type, int(AttrValue::TYPE_UINT));
        // A setter replaces both the type and the value of an existing key instead of adding a
        // second entry.
        a.set_string("line_id", "4");
        QCOMPARE(a.size(), size_t(1));
        QCOMPARE(a["line_id"].type, int(AttrValue::TYPE_STRING));
        a.set_bool("state", false);
        QCOMPARE(a.get_string("state", ""), std::string("false"));
        a.set_qstring("name", QString::fromUtf8("Jos\xc3\xa9"));  // é is Latin-1 0xe9
        // set_qstring stores the text as Latin-1, and get_qstring converts it back to the same
        // QString.
        QCOMPARE(a.get_string("name", ""), std::string("Jos\xe9"));
        QCOMPARE(a.get_qstring("name", QString()), QString::fromUtf8("Jos\xc3\xa9"));
    }

    void valueEquality() {
        AttrValue i5, u5, f5, b1, s5("5"), none, odd;
        i5 = 5;
        u5 = 5u;
        f5 = 5.0f;
        b1 = true;
        odd.type = 9;
        // A float 5 renders as 5.000000 and so differs from "5". Type code 9 is not a known type
        // and reads as empty text, so it equals an empty string.
        const struct { AttrValue a, b; bool equal; } cases[] = {
            {i5, s5, true},                 // different types compare by text
            {u5, s5, true},
            {f5, s5, false},                // "5.000000"
            {b1, AttrValue("true"), true},
            {none, AttrValue(), true},
            {none, AttrValue(""), true},    // both read as empty text
            {odd, AttrValue(""), true},
            {i5, u5, true},
            {AttrValue("a"), AttrValue("b"), false},
        };
        for (const auto& c : cases) QCOMPARE(c.a == c.b, c.equal);
    }

    void setTypeCarriesTheValueOver() {
        QCOMPARE(of_type(AttrValue::TYPE_INT, "-12x").as_int(), -12);
        // raw_size is the binary size of the converted value: 4 bytes for a uint, 1 for a bool.
        QCOMPARE(of_type(AttrValue::TYPE_UINT, "12").raw_size(), 4u);
        QCOMPARE(of_type(AttrValue::TYPE_BOOL, "true").raw_size(), 1u);
        QCOMPARE(of_type(AttrValue::TYPE_FLOAT, "0.5").as_float(), 0.5f);
        AttrValue fresh;
        // Changing the type of a value with no type converts nothing, so as_uint reads 0.
        fresh.set_type(AttrValue::TYPE_UINT);  // a value of type none only records the code
        QCOMPARE(fresh.type, int(AttrValue::TYPE_UINT));
        QCOMPARE(fresh.as_uint(), 0u);
    }

    void rawValuesNeverOverrun() {
        const char bytes[] = "\x07\x00\x00\x00\xff\xff\xff\xff";
        AttrValue v;
        v.set_type(AttrValue::TYPE_UINT);
        // A uint uses only the first four of the eight bytes given.
        v.set_raw(bytes, 8);
        QCOMPARE(v.as_uint(), 7u);
        // One byte is too short for a uint, and the value stays 7.
        v.set_raw(bytes, 1);
        QCOMPARE(v.as_uint(), 7u);
        AttrValue s("old");
        // A string value takes exactly the bytes given, here two, and its old text is replaced.
        s.set_raw(bytes + 4, 2);
        QCOMPARE(s.text, std::string("\xff\xff"));
    }

    void deepCopyAndEquality() {
        // Allocated on the heap so it can be deleted while the copy is still checked.
        Message* source = new Message();
        source->name = "root";
        source->attrs.set_uint("line_id", 1);
        source->add_child("a").attrs.set_string("n", "1");
        source->add_child("b");
        source->add_child("a").attrs.set_string("n", "2");

        Message copy(*source);
        QVERIFY(copy == *source);
        QCOMPARE(copy.children["a"].size(), size_t(2));
        QCOMPARE(copy.children["a"][1]->attrs.get_string("n", ""), std::string("2"));
        // Children are held by pointer, and a deep copy holds its own, different pointers.
        QVERIFY(copy.children["a"][0] != source->children["a"][0]);
        delete source;  // the copy owns its own children
        QCOMPARE(copy.children["b"][0]->name, std::string("b"));

        Message other(copy);
        other.children["a"][1]->attrs.set_string("n", "3");
        // Equality descends into children, so a change one level down makes the messages differ.
        QVERIFY(other != copy);
        Message fewer(copy);
        fewer.add_child("c");
        QVERIFY(fewer != copy);

        Message assigned;
        assigned = *copy.children["a"][0];
        QCOMPARE(assigned.attrs.get_string("n", ""), std::string("1"));
        // Assigning from a node the target itself owns must still copy it whole, although the
        // assignment replaces the children that hold that node.
        copy = *copy.children["a"][1];  // from its own child
        QCOMPARE(copy.name, std::string("a"));
        QCOMPARE(copy.attrs.get_string("n", ""), std::string("2"));
    }

    void clearKeepsTheName() {
        Message m;
        m.name = "x";
        m.attrs.set_bool("b", true);
        m.add_child("c");
        m.clear();
        QCOMPARE(m.name, std::string("x"));
        QVERIFY(m.attrs.empty());
        QVERIFY(m.children.empty());
    }
};

QTEST_GUILESS_MAIN(MessageTest)
#include "message_test.moc"
