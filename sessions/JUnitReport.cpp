/*
 * Streams a RunOutcome to a file as XML through libxml2's text writer. WriteJUnitReport opens the
 * elements from the outside in and closes them in reverse, while Xml passes each text through
 * XmlSafe and remembers whether a call failed. Writing goes on after a failure, and the result is
 * asked for once at the end. The order of calls is the order in the file, so an element's
 * attributes must come before its text and children.
 */
#include "sessions/JUnitReport.h"

#include <libxml/xmlwriter.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/Text.h"

namespace sessions {
namespace {
struct WriterDeleter {
    void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};
using Writer = std::unique_ptr<xmlTextWriter, WriterDeleter>;

// libxml2's xmlChar is an unsigned char, so this changes the pointer's type and copies nothing.
const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Fixed notation with three decimals, so 0.4126 becomes "0.413" and a tiny time does not turn into
// an exponent.
std::string Seconds(double seconds) {
    std::ostringstream out;
    out.precision(3);
    out << std::fixed << seconds;
    return out.str();
}

std::string Escaped(const char* form, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

// Text as XML 1.0 can carry it: what a device showed may hold control
// characters, U+FFFE or U+FFFF, or bytes that are no UTF-8, each of which
// leaves the whole report unreadable to a JUnit parser. Those are written as
// the call trace writes them (\x01, \uffff) and everything else as it is.
std::string XmlSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t length = win::Utf8Sequence(text.substr(i), cp);
        // No valid sequence starts here, so one byte is escaped and reading resumes at the next. A
        // stray 0xE9 before a space becomes \xe9 and the space survives.
        if (length == 0) {
            out += Escaped("\\x%02x", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // Below 0x20, XML 1.0 allows tab, line feed and carriage return alone. A NUL is escaped
        // too, so the c_str() calls in Xml do not cut a text short.
        const bool allowed =
            cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        if (allowed)
            out.append(text, i, length);
        else
            out += Escaped(cp < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
        i += length;
    }
    return out;
}

// Every call of the writer answers below 0 on failure; one check at the end.
class Xml {
  public:
    // Borrows the writer, which must outlive every call here except Ok().
    explicit Xml(xmlTextWriter* writer) : writer_(writer) {}
    void Start(const char* element) { Note(xmlTextWriterStartElement(writer_, X(element))); }
    void End() { Note(xmlTextWriterEndElement(writer_)); }
    // Valid between Start and the first text or child element; after that the start tag is closed
    // and the writer refuses attributes.
    void Attribute(const char* name, const std::string& value) {
        Note(xmlTextWriterWriteAttribute(writer_, X(name), X(XmlSafe(value).c_str())));
    }
    void Text(const std::string& text) {
        Note(xmlTextWriterWriteString(writer_, X(XmlSafe(text).c_str())));
    }
    // Once false, ok_ stays false, so a later success cannot hide an earlier failure.
    void Note(int result) { ok_ = ok_ && result >= 0; }
    bool Ok() const { return ok_; }
    void Properties(const std::vector<std::pair<std::string, std::string>>& properties) {
        // Leaves the element out altogether when there is nothing to put in it.
        if (properties.empty()) return;
        Start("properties");
        for (const auto& [name, value] : properties) {
            Start("property");
            Attribute("name", name);
            Attribute("value", value);
            End();
        }
        End();
    }

  private:
    xmlTextWriter* writer_;
    bool ok_ = true;
};
}  // namespace

bool WriteJUnitReport(const std::string& path, const RunOutcome& run) {
    // The 0 turns compression off. A null writer means the file could not be opened.
    Writer writer(xmlNewTextWriterFilename(path.c_str(), 0));
    if (!writer) return false;
    Xml xml(writer.get());
    xml.Note(xmlTextWriterSetIndent(writer.get(), 1));
    xml.Note(xmlTextWriterStartDocument(writer.get(), nullptr, "UTF-8", nullptr));
    const auto count = [&](StepOutcome::Status s) { return std::to_string(run.Count(s)); };
    xml.Start("testsuites");
    // There is a single suite, so its totals are repeated on the outer element.
    xml.Attribute("tests", std::to_string(run.steps.size()));
    xml.Attribute("failures", count(StepOutcome::Status::Failed));
    xml.Attribute("errors", count(StepOutcome::Status::Error));
    xml.Attribute("time", Seconds(run.seconds));
    xml.Start("testsuite");
    xml.Attribute("name", run.session);
    xml.Attribute("tests", std::to_string(run.steps.size()));
    xml.Attribute("failures", count(StepOutcome::Status::Failed));
    xml.Attribute("errors", count(StepOutcome::Status::Error));
    xml.Attribute("skipped", "0");
    xml.Attribute("time", Seconds(run.seconds));
    xml.Properties(run.properties);
    for (const StepOutcome& step : run.steps) {
        xml.Start("testcase");
        xml.Attribute("name", step.name);
        xml.Attribute("classname", run.session);
        xml.Attribute("file", run.session);
        xml.Attribute("line", std::to_string(step.line));
        xml.Attribute("time", Seconds(step.seconds));
        xml.Properties(step.properties);
        // Any status other than Passed and Error is written as a failure. The first message
        // becomes the attribute, and the body holds the full list, one to a line, including that
        // first one.
        if (step.status != StepOutcome::Status::Passed) {
            const bool error = step.status == StepOutcome::Status::Error;
            std::string all;
            for (const std::string& message : step.messages) all += message + "\n";
            xml.Start(error ? "error" : "failure");
            xml.Attribute("message", step.messages.empty() ? std::string() : step.messages.front());
            xml.Attribute("type", error ? "Error" : "Mismatch");
            xml.Text(all);
            xml.End();
        }
        // Written for passed steps as well, whenever calls were kept.
        if (!step.calls.empty()) {
            std::string calls;
            for (const std::string& call : step.calls) calls += call + "\n";
            xml.Start("system-out");
            xml.Text(calls);
            xml.End();
        }
        xml.End();
    }
    xml.End();
    xml.End();
    xml.Note(xmlTextWriterEndDocument(writer.get()));
    writer.reset();  // flushes and closes the file
    // Ok() reads a flag held in xml itself, so it may be asked after the writer is gone.
    return xml.Ok();
}
}  // namespace sessions
