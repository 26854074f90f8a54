/*
 * Checks the helpers that make text fit for XML, then the JUnit report, by comparing exact output.
 * The helper tests are tables of input and expected text. The report tests drive the Junit fixture
 * in event order: run_start, then result for each check, then the counts in summary, which the
 * tests fill in by hand, then finish. The report writes to the fixture's RecordingChannel, so the
 * text so far can be read after any step. The last test feeds in hostile text and has the whole
 * document validated.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/escape.hpp"
#include "report/report_format.hpp"
#include "report_channel.hpp"
#include "support/block_positions.hpp"
#include "support/completed_check.hpp"
#include "support/documents.hpp"

namespace tarnwick::runner {
namespace {

using report_test::RecordingChannel;

// Character references are not recognised inside a CDATA section, so a newline has to close the
// section, stand outside as &#xA; and open a new one. A "]]>" in the input would end the section
// early, so it is cut after the brackets: "x]]>y" becomes one section holding "x]]" and another
// holding ">y". "<?" is likewise split between two sections.
TEST(CdataSections, NewlinesBecomeReferencesBetweenSections) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"abc", "<![CDATA[abc]]>"},
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
        // Empty sections go before the wrapping, so the outer ones always stay.
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"\nx", "<![CDATA[]]>&#xA;<![CDATA[x]]>"},
        {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        {"]]>\n", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"},
        {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
        // Invalid UTF-8 and characters XML cannot carry at all become U+FFFD; tab and carriage
        // return are kept.
        {"a\xff\x1b[31m\tb\r", "<![CDATA[a\xef\xbf\xbd\xef\xbf\xbd[31m\tb\r]]>"},
        {"\xef\xbf\xbe\xef\xbf\xbf", "<![CDATA[\xef\xbf\xbd\xef\xbf\xbd]]>"},
        {"0123456789abcdef]]>0123456789abcdef<?\n",
         "<![CDATA[0123456789abcdef]]]]><![CDATA[>0123456789abcdef<]]><![CDATA[?]]>&#xA;<![CDATA[]]"
         ">"},
    };
    for (const auto& c : cases) {
        block_positions::expect_at_every_position(c.in, c.out, cdata_sections, 9, 3);
    }
}

// Output that spells an opening section right before a newline once lost that text and turned
// the newline into literal "&#xA;" inside the section (found by fuzzing).
TEST(CdataSections, KeepsOutputThatSpellsSectionMarkup) {
    // An opening marker in the input is ordinary text inside a section and passes through
    // unchanged, while a "]]>" is still cut in two. The third case has both: the input's marker
    // stays, and its "]]>" is spread over two sections.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"<![CDATA[\n", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"[a\b<![CDATA[\n\nb", "<![CDATA[[a\xef\xbf\xbd<![CDATA[]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"x<![CDATA[]]>y\n", "<![CDATA[x<![CDATA[]]]]><![CDATA[>y]]>&#xA;<![CDATA[]]>"},
        {"a\n<![CDATA[\n\n", "<![CDATA[a]]>&#xA;<![CDATA[<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
    };
    for (const auto& c : cases) {
        block_positions::expect_at_every_position(c.in, c.out, cdata_sections, 9, 3);
    }
}

// Unlike cdata_sections, this keeps newlines as they are. Control characters other than tab,
// newline and carriage return become U+FFFD, but 0x7F is legal in XML 1.0 and stays. In the last
// case the lone lead byte C3 gives one replacement and the cut-off sequence F0 9F 8C gives one
// more, not three. The case with a NUL passes its length, since the literal would otherwise end at
// that byte.
TEST(XmlSafeText, ReplacesWhatXmlCannotCarry) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"tab\tline\ncr\r del\x7f", "tab\tline\ncr\r del\x7f"},
        {std::string("\x00\x1b\x1f", 3), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"caf\xc3\xa9 \xf0\x9f\x8c\xb2", "caf\xc3\xa9 \xf0\x9f\x8c\xb2"},
        {"\xc3\xf0\x9f\x8c", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        block_positions::expect_at_every_position(c.in, c.out, xml_safe_text);
    }
}

// An XML parser turns a literal tab or line break in an attribute into a space, so these go out as
// numeric references and survive reading. The greater-than sign and the apostrophe can stay
// because the values stand in double quotes. Text that already looks escaped is escaped again:
// "&amp;" becomes "&amp;amp;", which a reader turns back into the input.
TEST(XmlAttributeEscape, EscapesMarkupAndWhiteSpaceAReaderWouldNormalise) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"a&b<c\"d", "a&amp;b&lt;c&quot;d"},
        {"> ' stay", "> ' stay"},
        {"&amp;", "&amp;amp;"},
        {"a\tb\nc\r\nd", "a&#9;b&#10;c&#13;&#10;d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xml_attribute_escape(c.in), c.out) << c.in;
    }
}

// Integration is the default because its class name is fixed and its case name is the whole check
// name, so tests that are not about names get predictable elements.
CheckDescriptor check(std::string_view name, CheckKind kind = CheckKind::Integration) {
    CheckDescriptor d;
    d.name = name;
    d.kind = kind;
    return d;
}

// No newline follows the declaration; the one that ends the document belongs to CLOSING. Newlines
// in check output appear as references, not as line breaks.
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string CLOSING = "<system-out/><system-err/></testsuite></testsuites>\n";

// The order of the arguments is failures, tests, skipped, as in the tag, and not the order of the
// fields the tests set. Time limit failures belong in the first number. The blank before the
// closing bracket is part of the expected bytes.
std::string suite_tag(int failures, int tests, int skipped) {
    return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
           "failures=\"" +
           std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
           std::to_string(skipped) + "\" >";
}

// The report keeps writing to out through its whole life, so out is declared first: it is built
// before the report and destroyed after it.
struct Junit {
    RecordingChannel out;
    std::unique_ptr<ReportFormat> report;
    // Nothing here updates the counts as results arrive. A test sets them before finish, and they
    // must agree with the results it sent if it compares the suite tag.
    RunSummary summary;

    explicit Junit(bool show_output = false) {
        ReportOptions options;
        options.show_output = show_output;
        report = make_junit_report(out, options);
    }

    // An event returns an error or nothing, hence ASSERT_FALSE. The assertion leaves this helper
    // only; the calling test goes on after a failure.
    void result(const CheckDescriptor& d, const CheckResult& r, std::optional<Duration> time,
                std::string_view output) {
        ASSERT_FALSE(report->check_result(test_support::completed(d, r, time, output), summary));
    }
    // The ASSERT macros need a void function, so this uses EXPECT and tests r.ok() before it
    // touches the value. The value has to be true exactly when failed_count is zero, so summary
    // must be complete before the call.
    std::string finish() {
        const IoResult<bool> r = report->run_finish(summary);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.ok() && r.value(), summary.failed_count == 0);
        EXPECT_FALSE(out.unflushed);
        return out.text;
    }
};

// The suite's opening tag holds the counts and stands ahead of the cases, so results have to be
// held back until run_finish. Even a failure with output adds nothing to the channel before that.
TEST(JunitReport, OnlyTheDeclarationIsWrittenBeforeTheEnd) {
    Junit j;
    ASSERT_FALSE(j.report->run_start(2, 9));
    ASSERT_FALSE(j.report->check_start(check("a")));
    ASSERT_FALSE(j.report->check_slow(check("a")));
    j.result(check("a"), CheckResult::failed(), std::nullopt, "boom\n");
    EXPECT_EQ(j.out.text, DECLARATION);
}

// Cases keep the order in which results arrived, not name order. A missing time is written as 0,
// and the output of a passing check is left out.
TEST(JunitReport, PassingRunWithoutTimes) {
    Junit j;
    ASSERT_FALSE(j.report->run_start(2, std::nullopt));
    j.result(check("second"), CheckResult::passed(), std::nullopt, "printed\n");
    j.result(check("first"), CheckResult::passed(), std::nullopt, "");
    j.summary.total_count = 2;
    j.summary.passed_count = 2;
    // The run's duration is set, yet the expected document has no trace of it.
    j.summary.run_duration = Duration{3, 0};
    EXPECT_EQ(j.finish(), DECLARATION + suite_tag(0, 2, 0) +
                              "<testcase classname=\"integration\" name=\"second\" time=\"0\"/>"
                              "<testcase classname=\"integration\" name=\"first\" time=\"0\"/>" +
                              CLOSING);
}

// A failure element comes before system-out, and empty output leaves system-out away. A failure's
// own message goes into an attribute, with its newline as &#10;. A check over its time limit loses
// its output even with show_output on, and an ignored check gets no element, only a place in the
// skipped count.
TEST(JunitReport, ElementsByResultKind) {
    Junit j(true);
    ASSERT_FALSE(j.report->run_start(6, std::nullopt));
    // Times are seconds without trailing zeros: 123'000 ns is 0.000123, and 2'000'000 ns is 0.002.
    j.result(check("shown"), CheckResult::passed(), Duration::from_nanos(123'000), "ok\n");
    j.result(check("bad"), CheckResult::failed(), Duration{0, 2'000'000}, "line 1\nline ]]> 2\n");
    j.result(check("quiet_bad"), CheckResult::failed(), std::nullopt, "");
    j.result(check("said"), CheckResult::failed_with("a & <b> \"c\"\nnote"), std::nullopt, "out");
    j.result(check("slow"), CheckResult::time_limit_exceeded(), Duration{1, 500'000'000},
             "never shown");
    j.result(check("skipped"), CheckResult::ignored(), std::nullopt, "");
    j.summary.total_count = 6;
    j.summary.passed_count = 1;
    // The four are bad, quiet_bad, said and slow.
    j.summary.failed_count = 4;
    j.summary.ignored_count = 1;
    EXPECT_EQ(j.finish(),
              DECLARATION + suite_tag(4, 6, 1) +
                  "<testcase classname=\"integration\" name=\"shown\" time=\"0.000123\">"
                  "<system-out><![CDATA[ok]]>&#xA;<![CDATA[]]></system-out></testcase>"
                  "<testcase classname=\"integration\" name=\"bad\" time=\"0.002\">"
                  "<failure type=\"assert\"/><system-out><![CDATA[line 1]]>&#xA;<![CDATA[line "
                  "]]]]><![CDATA[> 2]]>&#xA;<![CDATA[]]></system-out></testcase>"
                  "<testcase classname=\"integration\" name=\"quiet_bad\" time=\"0\">"
                  "<failure type=\"assert\"/></testcase>"
                  "<testcase classname=\"integration\" name=\"said\" time=\"0\">"
                  "<failure message=\"a &amp; &lt;b> &quot;c&quot;&#10;note\" type=\"assert\"/>"
                  "<system-out><![CDATA[out]]></system-out></testcase>"
                  "<testcase classname=\"integration\" name=\"slow\" time=\"1.5\">"
                  "<failure type=\"timeout\"/></testcase>" +
                  CLOSING);
}

// With show_output off, the passing check's text is dropped and its element closes itself.
// ElementsByResultKind covers the same result with the option on.
TEST(JunitReport, PassingOutputNeedsShowOutput) {
    Junit j;
    ASSERT_FALSE(j.report->run_start(1, std::nullopt));
    j.result(check("loud"), CheckResult::passed(), std::nullopt, "hello");
    j.summary.total_count = 1;
    j.summary.passed_count = 1;
    EXPECT_EQ(j.finish(), DECLARATION + suite_tag(0, 1, 0) +
                              "<testcase classname=\"integration\" name=\"loud\" time=\"0\"/>" +
                              CLOSING);
}

// A unit name is split at its last "::", with separators matched from the left: "a:::b" gives "a"
// and ":b", where a plain search from the end would give "a:" and "b". A documentation name is
// split at the first " - " and both halves are trimmed. Names without a separator fall back to
// "program" or "documentation" as the class.
TEST(JunitReport, ClassAndCaseNamesFollowTheCheckKind) {
    const struct {
        std::string name;
        CheckKind kind;
        std::string class_name;
        std::string case_name;
    } cases[] = {
        {"whole::name", CheckKind::Integration, "integration", "whole::name"},
        {"geometry::aabb::transform", CheckKind::Unit, "geometry::aabb", "transform"},
        {"top_level", CheckKind::Unit, "program", "top_level"},
        {"a:::b", CheckKind::Unit, "a", ":b"},
        {" src/lib.cpp  -  Aabb2D::new (line 3) ", CheckKind::Documentation, "src/lib.cpp",
         "Aabb2D::new (line 3)"},
        {"src/a.cpp - x - y", CheckKind::Documentation, "src/a.cpp", "x - y"},
        {" no separator ", CheckKind::Documentation, "documentation", "no separator"},
        {"mystery", CheckKind::Unknown, "unknown", "mystery"},
        {"q\"&<", CheckKind::Unknown, "unknown", "q&quot;&amp;&lt;"},
    };
    // Each case needs its own fixture, since the channel and the report both carry over what came
    // before.
    for (const auto& c : cases) {
        Junit j;
        ASSERT_FALSE(j.report->run_start(1, std::nullopt));
        j.result(check(c.name, c.kind), CheckResult::passed(), std::nullopt, "");
        const std::string element = "<testcase classname=\"" + c.class_name + "\" name=\"" +
                                    c.case_name + "\" time=\"0\"/>";
        // The summary is left at zero here, so the suite tag does not match the result sent and
        // only the element is looked for.
        EXPECT_NE(j.finish().find(element), std::string::npos) << c.name << "\n" << j.out.text;
    }
}

// The time comes from the median, as no duration is passed: 1'500'000 ns is 0.0015 s. The class is
// "benchmark::" plus the module part of the name, and this element has a blank before "/>" that
// the others lack.
TEST(JunitReport, BenchmarkElement) {
    Junit j;
    CheckResult bench;
    bench.kind = CheckResult::Benchmarked;
    bench.samples.median = 1'500'000;  // ns per iteration
    ASSERT_FALSE(j.report->run_start(1, std::nullopt));
    j.result(check("m::b", CheckKind::Unit), bench, std::nullopt, "");
    EXPECT_NE(j.finish().find("<testcase classname=\"benchmark::m\" name=\"b\" time=\"0.0015\" />"),
              std::string::npos)
        << j.out.text;
}

TEST(JunitReport, WriteErrorStopsTheDocument) {
    Junit j;
    ASSERT_FALSE(j.report->run_start(1, std::nullopt));
    j.result(check("a"), CheckResult::passed(), std::nullopt, "");
    // Writes are counted from zero and the declaration, sent by run_start, is number 0. The test
    // thus relies on "<testsuites>" being a write of its own, separate from the suite tag. It
    // calls run_finish directly because finish expects success.
    j.out.fail_from_write = 2;  // declaration and "<testsuites>" go out
    const IoResult<bool> r = j.report->run_finish(j.summary);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().raw_os_error(), EPIPE);
    EXPECT_EQ(j.out.text, DECLARATION + "<testsuites>");
}

// Every shape the format writes, including hostile names, messages and output, must stay a
// document that a CI server's JUnit schema accepts.
TEST(JunitReport, HostileDocumentIsValidAgainstTheSchema) {
    Junit j(true);
    ASSERT_FALSE(j.report->run_start(7, std::nullopt));
    j.result(check("ok \"quoted\" & <tag>"), CheckResult::passed(), Duration::from_nanos(1),
             "esc \x1b[0m and bell \x07 and ]]> and <?pi?>\n\n");
    // The literal holds a NUL, so its length is given: 4 + 1 + 5 + 1 + 1 + 4 = 16 bytes. Without
    // it the text would end before the NUL.
    j.result(check("mod::unit", CheckKind::Unit), CheckResult::failed(), std::nullopt,
             std::string("bad \xff byte\n\x00 nul", 16));
    j.result(check("doc - item", CheckKind::Documentation),
             CheckResult::failed_with("msg \x01 with <\"&>\n"), Duration{2, 0}, "");
    j.result(check("slow"), CheckResult::time_limit_exceeded(), Duration{5, 1}, "x");
    j.result(check("off"), CheckResult::ignored(), std::nullopt, "");
    j.summary.total_count = 5;
    j.summary.passed_count = 1;
    // The three are the unit check, the documentation check and the one over its time limit.
    j.summary.failed_count = 3;
    j.summary.ignored_count = 1;
    const std::string document = j.finish();

    test_support::expect_valid_junit(document, "report_junit_hostile");
}

}  // namespace
}  // namespace tarnwick::runner
