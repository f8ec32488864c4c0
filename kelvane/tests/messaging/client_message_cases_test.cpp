// The two checks every row of the concept tables runs; the tables instantiate them in their own
// files.
#include "client_message_cases.h"

#include <string>
#include <utility>
#include <vector>

using namespace klvn;
using namespace klvn::test;

namespace
{
// A payload of another JSON type than the valid one.
value otherJsonType(const value& valid)
{
    switch (valid.type())
    {
    case tao::json::type::ARRAY:
    case tao::json::type::BOOLEAN:
        return value("x");
    case tao::json::type::OBJECT:
        return arr({});
    default:
        return valid.is_string() ? value(1) : value("x");
    }
}

// The malformed forms of a case's payload: a value of the wrong type, the message's bytes cut
// short, and for a tuple one element more and one less.
std::vector<std::pair<std::string, std::string>> malformedForms(const MessageCase& c)
{
    std::vector<std::pair<std::string, std::string>> forms{
        {"wrong type", envelope(c.id, otherJsonType(c.payload))}};
    auto bytes = envelope(c.id, c.payload);
    bytes.pop_back();
    forms.emplace_back("garbage bytes", bytes);
    if (c.fixedLength)
    {
        auto longer = c.payload.get_array();
        longer.push_back(longer.back());
        forms.emplace_back("one element too many", envelope(c.id, value(longer)));
        auto shorter = c.payload.get_array();
        shorter.pop_back();
        forms.emplace_back("one element too few", envelope(c.id, value(shorter)));
    }
    return forms;
}
} // namespace

TEST_P(EachClientMessage, ValidPayloadReachesItsOperation)
{
    const auto& c = GetParam();
    MessageTree f(c.onTree);
    if (c.setup)
        c.setup(f);
    f.run(c.id, c.payload);
    // The rest of the serialization pass: serial halves queued behind returns run now.
    f.m.controller().drainAudioToSerialRing();
    EXPECT_EQ(f.reached, c.reaches);
    if (!c.reportsItself)
    {
        EXPECT_EQ(f.reports(), std::vector<std::string>{});
    }
    if (c.check)
        c.check(f);
}

// Refused while decoding: one error report, and no operation runs.
TEST_P(EachClientMessage, MalformedPayloadIsReportedAndChangesNothing)
{
    const auto& c = GetParam();
    MessageTree f(c.onTree);
    for (const auto& [form, bytes] : malformedForms(c))
    {
        f.client.clear();
        const auto before = f.state();
        f.m.dispatch(bytes);
        const auto sent = f.client.snapshot();
        ASSERT_EQ(sent.size(), 1u) << form;
        EXPECT_EQ(sent[0].id, reportId) << form;
        EXPECT_EQ(sent[0].object.get_array().at(0), value(0)) << form << ": an error";
        EXPECT_EQ(sent[0].object.get_array().at(2).get_string().find("not yet available"),
                  std::string::npos)
            << form << ": refused while decoding";
        EXPECT_EQ(f.state(), before) << form;
    }
}

// An undoable edit, with audio stopped (halves run at once) and running (halves wait for blocks):
// undo gives back the tree's exact bytes, redo the edited ones.
TEST_P(EachClientMessage, UndoRestoresTheTreeAndRedoRepeatsTheEdit)
{
    const auto& c = GetParam();
    if (!c.undoable)
        return; // the row's message stores no undo step
    for (const bool running : {false, true})
    {
        SCOPED_TRACE(running ? "audio running" : "audio stopped");
        MessageTree f(c.onTree);
        if (c.setup)
            c.setup(f);
        if (running)
            f.audioRunning();
        const auto view = [&f, &c] { return c.selectionFollowsEdit ? treeBytes(f.e()) : f.tree(); };
        const auto before = view();
        f.run(c.id, c.payload);
        f.settle();
        const auto edited = view();
        EXPECT_NE(edited, before) << "the edit changes the tree";
        f.run(ClientId::Undo, true);
        f.settle();
        const auto undone = view();
        EXPECT_TRUE(undone == before) << "undo " << firstDifference(undone, before);
        f.run(ClientId::Redo, true);
        f.settle();
        const auto redone = view();
        EXPECT_TRUE(redone == edited) << "redo " << firstDifference(redone, edited);
    }
}
