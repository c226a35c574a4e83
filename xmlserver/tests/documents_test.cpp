// Untrusted client bytes: what is taken, what is normalised, what is refused, and what
// closes only the offending client.
#include "server_fixture.h"

#include "xmlserver/documents.h"

#include <libxml++/document.h>
#include <sys/socket.h>

namespace {

using namespace std::string_literals;

// ---- the parser on its own

struct parse_case {
    const char* name;
    std::string input;
    // Each case has one of three outcomes. taken: parse_client_document returns a document whose
    // to_text equals text. ignored: it returns null without throwing. raises: it throws a
    // std::exception.
    enum { taken, ignored, raises } outcome;
    std::string text;  // serialised when taken
};

// Both DOCTYPE forms are ignored, not raised, so a document type declaration is never expanded. An
// undeclared entity, a truncated document and a second root all make the parser throw.
const parse_case kParse[] = {
    {"plain", "<a x=\"1\" y=\"2\"/>", parse_case::taken, "<?xml version=\"1.0\"?>\n<a x=\"1\" y=\"2\"/>\n"},
    {"declared encoding is dropped", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"1\"/>",
     parse_case::taken, "<?xml version=\"1.0\"?>\n<a x=\"1\"/>\n"},
    {"comments and instructions are dropped", "<?xml version=\"1.0\"?><!--c--><?pi x?><a><!--in--><?pi y?></a><!--t-->",
     parse_case::taken, "<?xml version=\"1.0\"?>\n<a/>\n"},
    {"standalone becomes a plain declaration", "<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
     parse_case::taken, "<?xml version=\"1.0\"?>\n<a/>\n"},
    {"predefined entities are plain text", "<a x=\"&lt;&amp;&quot;\"/>", parse_case::taken,
     "<?xml version=\"1.0\"?>\n<a x=\"&lt;&amp;&quot;\"/>\n"},
    {"internal DTD", "<!DOCTYPE a [<!ENTITY e \"boom\">]><a x=\"&e;\"/>", parse_case::ignored, ""},
    {"external DTD", "<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>", parse_case::ignored, ""},
    {"undeclared entity", "<a x=\"&e;\"/>", parse_case::raises, ""},
    {"truncated", "<a x=\"1\"", parse_case::raises, ""},
    {"two roots", "<a/><b/>", parse_case::raises, ""},
};

// A case that should raise but returns hits the ASSERT_NE, which ends the whole test. Only a
// thrown std::exception counts as a raise.
TEST(ClientDocuments, ParseAndNormalise) {
    for (const parse_case& c : kParse) {
        SCOPED_TRACE(c.name);
        try {
            std::unique_ptr<xmlpp::Document> doc = xml::parse_client_document(c.input.data(), c.input.size());
            ASSERT_NE(c.outcome, parse_case::raises);
            EXPECT_EQ(doc == nullptr, c.outcome == parse_case::ignored);
            if (doc) {
                EXPECT_EQ(xml::to_text(*doc), c.text);
            }
        } catch (const std::exception&) {
            EXPECT_EQ(c.outcome, parse_case::raises);
        }
    }
}

// The declaration line "<?xml version=\"1.0\"?>\n" is 22 characters. The substr check therefore
// holds only if kDeclarationLength is 22, so callers can skip exactly the declaration.
TEST(ClientDocuments, BuiltDocumentsHaveTheShortDeclaration) {
    auto doc = xml::make_document("login");
    doc->get_root_node()->set_attribute("id", "x");
    doc->get_root_node()->set_attribute("success", "true");
    const std::string text = xml::to_text(*doc);
    EXPECT_EQ(text, "<?xml version=\"1.0\"?>\n<login id=\"x\" success=\"true\"/>\n");
    EXPECT_EQ(text.substr(0, xml::kDeclarationLength), "<?xml version=\"1.0\"?>\n");
}

// ---- bad input at a live server

struct bad_input_case {
    const char* name;
    std::string bytes;  // sent as they are
    // True when the server hangs up on the sender of these bytes.
    bool closes;
};

// The "s" suffix keeps the trailing NUL that ends a frame. The oversized case has no NUL at all:
// 70000 bytes with no end. Input that is not XML, or that holds a DOCTYPE, leaves the sender
// connected. Input that is cut off mid-document, or too large, closes it.
const bad_input_case kBadInput[] = {
    {"not XML", "hello\0"s, false},
    {"empty frame", "\0"s, false},
    {"DOCTYPE", "<!DOCTYPE chat_data [<!ENTITY e \"x\">]><chat_data text=\"&e;\"/>\0"s, false},
    {"garbled XML", "<chat_data text=\0"s, true},
    {"oversized frame", std::string(70000, '<'), true},
};

TEST_F(webrin_test, BadInputClosesOnlyThatClient) {
    xml_client& bystander = logged_in("b", "b");
    for (const bad_input_case& c : kBadInput) {
        SCOPED_TRACE(c.name);
        xml_client& bad = logged_in("bad", "bad");
        // Drain the bystander first, so that what it sees afterwards comes only from this case.
        bystander.received();
        bad.send_raw(c.bytes);
        settle();
        bad.received();
        EXPECT_EQ(bad.hung_up(), c.closes);
        // Whatever the bad client did, the bystander is served and nothing leaked to it.
        const frames seen = bystander.received();
        // rfind with position 0 is a prefix test. Every frame the bystander saw must be a server
        // notice from Nubra, not the bad client's bytes.
        for (const std::string& f : seen) EXPECT_EQ(f.rfind("<chat_data from=\"Nubra\"", 0), 0u) << f;
        EXPECT_EQ(exchange(bystander, "<chat_data text=\"ok\"/>"), frames{"<chat_data text=\"ok\" from=\"b\"/>\n"});
        // Discard the relay of the bystander's chat, so the next exchange sees only the bad
        // client's own echo.
        bad.received();
        if (!c.closes) {
            EXPECT_EQ(exchange(bad, "<chat_data text=\"ok\"/>"), frames{"<chat_data text=\"ok\" from=\"bad\"/>\n"});
        }
        // Each round logs in a fresh "bad" client, so the previous one is closed here.
        bad.close();
        settle();
    }
    // None of the bad inputs may leave a message on the bus.
    EXPECT_TRUE(server->bus.empty());
}

TEST_F(webrin_test, DocumentsTooLongToRelayAreDropped) {
    xml_client& sender = logged_in("s", "s");
    xml_client& other = logged_in("o", "o");
    sender.received();
    // 30000 quotes in, 180000 bytes out: past what any client can take.
    const std::string quotes(30000, '"');
    const char* kinds[] = {"<chat_data text='%'/>", "<ancillary_data line_id='1' name='%'/>", "<set_config x='%'/>"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        std::string doc = kind;
        // Each quote is escaped as the six-byte &quot;, which is where the 180000 bytes come from.
        // The sender gets no echo, the other client gets nothing, and the sender stays connected.
        doc.replace(doc.find('%'), 1, quotes);
        EXPECT_EQ(exchange(sender, doc), frames{});
        EXPECT_EQ(other.received(), frames{});
        EXPECT_FALSE(sender.hung_up());
    }
    // The oversized ancillary_data was not kept as a per-line document either.
    EXPECT_TRUE(server->line_documents().empty());

    // A name as long reaches the others only through the notices, and those are dropped too.
    xml_client& named = connect();
    // The login itself succeeds. Only the connect and disconnect notices carry the long name.
    named.send("<login username='" + quotes + "' id='n'/>");
    settle();
    EXPECT_EQ(named.received().back(), "<login id=\"n\" success=\"true\"/>\n");
    named.close();
    settle();
    EXPECT_EQ(other.received(), frames{});
    EXPECT_FALSE(other.hung_up());

    // The same size unescaped is fine.
    std::string doc = "<chat_data text='" + std::string(30000, 'q') + "'/>";
    // About 30030 bytes needs no escaping, so it is relayed and the sender gets one echo.
    EXPECT_EQ(exchange(sender, doc).size(), 1u);
}

TEST_F(webrin_test, ANonReadingClientIsClosedNotTheServer) {
    xml_client& writer = logged_in("w", "w");
    xml_client& sleeper = logged_in("z", "z");
    // Small socket buffers on both ends, so the queue is what fills.
    const int small = 4096;
    ::setsockopt(sleeper.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The test treats the second listed server-side client as the sleeper's end and shrinks its
    // send buffer.
    std::vector<base::client_socket*> on_server;
    server->list_clients(on_server);
    ASSERT_EQ(on_server.size(), 2u);
    ::setsockopt(on_server[1]->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::string doc = "<ancillary_data line_id=\"0\" name=\"" + std::string(60000, 'n') + "\"/>";
    // The sleeper never reads, so the relays pile up in its queue until it overflows.
    size_t relayed = 0;
    // The loop stops once the server drops a client, or after 150 documents. Each round runs 20
    // one-millisecond turns while draining the writer, so only the sleeper falls behind.
    for (int i = 0; i < 150 && server->client_count() == 2; ++i) {
        writer.send(doc);
        for (int j = 0; j < 20; ++j) {
            server->run_once(base::interval(0.001));
            writer.take();
        }
        relayed += writer.received().size();
    }
    EXPECT_EQ(server->client_count(), 1u);
    // The writer was served for more than 60 rounds before the sleeper was cut off.
    EXPECT_GT(relayed, 60u);
    EXPECT_EQ(exchange(writer, "<chat_data text=\"ok\"/>"), frames{"<chat_data text=\"ok\" from=\"w\"/>\n"});
}

}  // namespace
