/*
 * Turns XML text into start, text and end calls on a handler, or into an element tree built by
 * such a handler. Input is appended to a buffer, parsed as far as complete constructs reach, and
 * the consumed front is dropped, so a document may be cut at any byte. `Feed` takes the pieces in
 * order, and `Finish` must follow the last one because the tail of a document can still be held
 * back. Handler calls happen inside these two functions. The first failure, from the parser or the
 * handler, ends the parse with one message that carries a line number.
 */
#include "XmlReader.hpp"

#include "Utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace TriqEngineer {

// Searches in document order, so the first match counts. Names are stored without their prefix:
// `r:id` is found as `id`, and a plain `id` in the same tag would be found by the same search.
const std::string* XmlElement::Attribute(std::string_view localName) const {
    for (const auto& [name, value] : attributes)
        if (name == localName)
            return &value;
    return nullptr;
}

// Looks at direct children only and returns the first match. The pointer goes into `children` and
// is good only while that vector is unchanged.
const XmlElement* XmlElement::Child(std::string_view localName) const {
    for (const XmlElement& child : children)
        if (child.name == localName)
            return &child;
    return nullptr;
}

namespace {

// Cuts after the first colon: `x:row` gives `row`, and a name without a colon comes back whole.
// The result is a view into the argument and lives no longer than it.
std::string_view LocalName(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Defines a name by what ends it, so bytes of UTF-8 letters and the colon of a prefix pass without
// a check against XML's own list of name characters.
bool IsNameChar(char c) {
    return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>' || c == '=' ||
             c == '<' || c == '"' || c == '\'');
}

// Parses a document that arrives in pieces: what a piece completes is handed on, the rest waits
// for the next piece. Only the current construct is kept, never the document.
class Parser {
public:
    explicit Parser(XmlHandler& handler) : handler_(handler) {}

    // Events for what is now complete are delivered before this returns. The text views given to
    // the handler point into `buffer_` or `text_`, so a handler that needs them later must copy
    // them.
    bool Feed(std::string_view piece, std::string& error) {
        buffer_.append(piece);
        return Run(false, error);
    }

    bool Finish(std::string& error) { return Run(true, error); }

private:
    bool Run(bool final, std::string& error) {
        final_ = final;
        // `doc_` views `buffer_`, so nothing may append to or erase from the buffer while `Parse`
        // runs. The view is reset after the erase, which would leave it stale.
        doc_ = buffer_;
        pos_ = 0;
        const bool done = Parse(error);
        // What was handed on goes; the lines it held still count for messages.
        linesBefore_ += static_cast<std::size_t>(
            std::count(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), '\n'));
        buffer_.erase(0, pos_);
        doc_ = {};
        pos_ = 0;
        return done;
    }

    // True when stopped for more input (or, at the end, when the document is complete).
    bool Parse(std::string& error) {
        if (!started_) {
            // Waits for three bytes so that a byte order mark split between pieces is still
            // recognised. At the end of input a shorter document goes ahead.
            if (doc_.size() < 3 && !final_)
                return true;
            if (doc_.starts_with("\xEF\xBB\xBF"))
                pos_ = 3;
            started_ = true;
        }
        while (pos_ < doc_.size()) {
            const bool open = !qualified_.empty();
            if (doc_[pos_] != '<') {
                std::size_t next = doc_.find('<', pos_);
                if (next == std::string_view::npos) {
                    // With no `<` in sight the text is handed on up to a harmless cut, so one run
                    // of text can reach the handler in several calls. For `ab&am` the handler gets
                    // `ab`, and `&am` stays until the next piece.
                    next = final_ ? doc_.size() : SafeTextEnd();
                    if (next == pos_)
                        return Wait(error);
                }
                text_.clear();
                if (!Decode(doc_.substr(pos_, next - pos_), text_))
                    return Fail(error);
                if (!open) {
                    if (text_.find_first_not_of(" \t\r\n") != std::string::npos)
                        return Fail(error, "text outside the root element");
                } else if (!handler_.Text(text_, problem_)) {
                    return Fail(error);
                }
                pos_ = next;
                continue;
            }
            // Long enough to tell the constructs apart.
            if (doc_.size() - pos_ < 9 && !final_)
                return Wait(error);
            if (doc_.compare(pos_, 2, "<?") == 0 || doc_.compare(pos_, 4, "<!--") == 0) {
                const bool comment = doc_[pos_ + 1] == '!';
                const std::string_view close = comment ? "-->" : "?>";
                // The search starts behind the opening mark, so the dashes of `<!--` cannot serve
                // as part of the closing `-->`.
                const std::size_t end = doc_.find(close, pos_ + (comment ? 4 : 2));
                if (end == std::string_view::npos) {
                    if (!final_)
                        return Wait(error);
                    return Fail(error,
                                std::string("unterminated ") + (comment ? "<!--" : "<?") + " construct");
                }
                pos_ = end + close.size();
            } else if (doc_.compare(pos_, 9, "<![CDATA[") == 0) {
                const std::size_t close = doc_.find("]]>", pos_ + 9);
                if (close == std::string_view::npos) {
                    if (!final_)
                        return Wait(error);
                    return Fail(error, "unterminated CDATA section");
                }
                if (!open)
                    return Fail(error, "CDATA outside the root element");
                // Passed on without `Decode`: `&amp;` in a CDATA section stays these five
                // characters.
                if (!handler_.Text(doc_.substr(pos_ + 9, close - pos_ - 9), problem_))
                    return Fail(error);
                pos_ = close + 3;
            } else if (doc_.compare(pos_, 2, "<!") == 0) {
                // `haveRoot_` turns true only when the root closes, so `open` is needed as well to
                // cover the time inside it.
                if (haveRoot_ || open)
                    return Fail(error, "unexpected markup declaration");
                // A document type declaration without an internal subset.
                const std::size_t close = doc_.find('>', pos_);
                if (close == std::string_view::npos && !final_)
                    return Wait(error);
                // The first `>` is enough to find an internal subset: in `<!DOCTYPE a [<!ENTITY b
                // "c">]>` it closes the entity, and the `[` lies before it.
                if (close == std::string_view::npos ||
                    doc_.substr(pos_, close - pos_).find('[') != std::string_view::npos)
                    return Fail(error, "document type declarations are not supported");
                pos_ = close + 1;
            } else if (doc_.compare(pos_, 2, "</") == 0) {
                const std::size_t close = doc_.find('>', pos_);
                if (close == std::string_view::npos) {
                    if (!final_)
                        return Wait(error);
                    return Fail(error, "unterminated end tag");
                }
                std::string_view name = doc_.substr(pos_ + 2, close - pos_ - 2);
                while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' ||
                                         name.back() == '\r'))
                    name.remove_suffix(1);
                // Compares the names with their prefixes, so `</y:a>` does not close `<x:a>`
                // although both have the local name `a`.
                if (!open || qualified_.back() != name)
                    return Fail(error,
                                "end tag </" + std::string(name) + "> does not match the open element");
                pos_ = close + 1;
                if (!End())
                    return Fail(error);
            } else {
                if (haveRoot_ && !open)
                    return Fail(error, "a second root element");
                // `StartTag` moves `pos_` and pushes the name as it goes, so it cannot be
                // restarted halfway. It runs only once the whole tag is here, or at the end of
                // input, where it reports what is cut off.
                if (!final_ && !StartTagComplete())
                    return Wait(error);
                bool selfClosing = false;
                if (!StartTag(selfClosing) ||
                    !handler_.StartElement(LocalName(qualified_.back()), attributes_, problem_))
                    return Fail(error);
                // `<c/>` gives a start and an end event, just as `<c></c>` does, so handlers need
                // no special case.
                if (selfClosing && !End())
                    return Fail(error);
            }
        }
        if (!final_)
            return true;
        // Reached only in the final run: more input could still close the open elements or bring
        // the root before that.
        if (!qualified_.empty())
            return Fail(error, "the document ends inside <" + qualified_.back() + ">");
        if (!haveRoot_)
            return Fail(error, "no root element");
        return true;
    }

    // Stops for the next piece, unless the construct waiting for it is already too long.
    bool Wait(std::string& error) {
        if (doc_.size() - pos_ > kMaxXmlConstruct)
            return Fail(error, "a tag, comment or section longer than " +
                                   std::to_string(kMaxXmlConstruct >> 20) + " MiB");
        return true;
    }

    // Where text without a '<' may be cut: not inside a reference, nor between CR and LF.
    std::size_t SafeTextEnd() const {
        std::size_t end = doc_.size();
        const std::size_t amp = doc_.rfind('&');
        // `rfind` looks through the whole buffer, so an `&` before `pos_`, in a part already
        // handed on, must be ruled out.
        if (amp != std::string_view::npos && amp >= pos_ && doc_.find(';', amp) == std::string_view::npos)
            end = amp;
        // A CR cut off from its LF would be decoded as a line end of its own, and the LF in the
        // next piece as a second one.
        if (end > pos_ && doc_[end - 1] == '\r')
            --end;
        return end;
    }

    // Whether the start tag at pos_ ends within what has arrived ('>' outside quoted values).
    bool StartTagComplete() const {
        // Holds the quote character that opened the current value, or 0 outside values, so the `>`
        // in `a="x>y"` does not end the tag.
        char quote = 0;
        for (std::size_t i = pos_ + 1; i < doc_.size(); ++i) {
            const char c = doc_[i];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return true;
            }
        }
        return false;
    }

    bool End() {
        // The name is copied because `pop_back` destroys the string that the view from `LocalName`
        // points into.
        const std::string name(LocalName(qualified_.back()));
        qualified_.pop_back();
        haveRoot_ = haveRoot_ || qualified_.empty();
        return handler_.EndElement(name, problem_);
    }

    void SkipSpace() {
        while (pos_ < doc_.size() &&
               (doc_[pos_] == ' ' || doc_[pos_] == '\t' || doc_[pos_] == '\n' || doc_[pos_] == '\r'))
            ++pos_;
    }

    // Expects `pos_` on the `<`. On success `pos_` is behind the `>`, the name is on `qualified_`
    // and `attributes_` is filled. `selfClosing` is only ever set to true, so the caller must
    // start it as false.
    bool StartTag(bool& selfClosing) {
        ++pos_;
        const std::size_t nameStart = pos_;
        while (pos_ < doc_.size() && IsNameChar(doc_[pos_]))
            ++pos_;
        if (pos_ == nameStart) {
            problem_ = "an element without a name";
            return false;
        }
        const std::string_view qualified = doc_.substr(nameStart, pos_ - nameStart);
        // Checked before the push: exactly `kMaxXmlDepth` elements may be open at once, and the
        // next one is refused.
        if (qualified_.size() == kMaxXmlDepth) {
            problem_ = "elements nest deeper than " + std::to_string(kMaxXmlDepth) + " levels";
            return false;
        }
        qualified_.emplace_back(qualified);
        attributes_.clear();
        for (;;) {
            SkipSpace();
            if (pos_ >= doc_.size()) {
                problem_ = "the document ends inside the tag <" + std::string(qualified) + ">";
                return false;
            }
            if (doc_[pos_] == '>') {
                ++pos_;
                return true;
            }
            if (doc_.compare(pos_, 2, "/>") == 0) {
                pos_ += 2;
                selfClosing = true;
                return true;
            }
            const std::size_t attributeStart = pos_;
            while (pos_ < doc_.size() && IsNameChar(doc_[pos_]))
                ++pos_;
            const std::string_view attribute = doc_.substr(attributeStart, pos_ - attributeStart);
            SkipSpace();
            // A stray character that cannot start a name, such as a `/` without `>` behind it,
            // ends up here as an empty attribute name.
            if (attribute.empty() || pos_ >= doc_.size() || doc_[pos_] != '=') {
                problem_ = "a malformed attribute in <" + std::string(qualified) + ">";
                return false;
            }
            ++pos_;
            SkipSpace();
            if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
                problem_ = "an unquoted attribute value in <" + std::string(qualified) + ">";
                return false;
            }
            const char quote = doc_[pos_++];
            // Only the quote that opened the value closes it, so `"it's"` is read whole.
            const std::size_t close = doc_.find(quote, pos_);
            if (close == std::string_view::npos) {
                problem_ = "an unterminated attribute value in <" + std::string(qualified) + ">";
                return false;
            }
            std::string value;
            // `pos_` still stands at the start of the value, so a bad reference is reported with
            // the line where the value begins.
            if (!Decode(doc_.substr(pos_, close - pos_), value))
                return false;
            pos_ = close + 1;
            // Tested before the prefix is cut, since `xmlns:r` would otherwise be stored as an
            // attribute `r`.
            if (attribute.starts_with("xmlns"))
                continue;
            attributes_.emplace_back(LocalName(attribute), std::move(value));
        }
    }

    // Replaces entity and character references; raw "<" is not allowed here.
    bool Decode(std::string_view raw, std::string& out) {
        // Enough for the whole result, as a reference is longer than the UTF-8 it stands for and a
        // CR LF pair shrinks to one byte.
        out.reserve(out.size() + raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '<') {
                problem_ = "'<' inside a value";
                return false;
            }
            if (c == '\r') {
                // Line ends are normalised to LF, as every XML parser does.
                out += '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
                continue;
            }
            if (c != '&') {
                out += c;
                continue;
            }
            const std::size_t semicolon = raw.find(';', i);
            // Bounds the distance to the semicolon, so a bare `&` is not paired with one far along
            // in the text. `&#x10FFFF;`, the highest code point, has its semicolon at distance 9.
            if (semicolon == std::string_view::npos || semicolon - i > 12) {
                problem_ = "an unterminated entity reference";
                return false;
            }
            const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
            if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "amp")
                out += '&';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (entity.size() > 1 && entity[0] == '#') {
                // `&#x41;` gives the digits `41` in base 16 and `&#65;` gives `65` in base 10;
                // both yield 65, the letter A.
                const bool hex = entity[1] == 'x';
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                std::uint32_t code = 0;
                // Digits only: from_chars takes no sign for an unsigned value, and a value past
                // any code point is out of range.
                const auto [end, error] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                // The end pointer must reach the last digit, because `from_chars` stops without an
                // error at the `z` of `12z`.
                if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
                    return BadReference(entity);
                // Zero is not a character XML allows, and surrogates and values above 0x10FFFF
                // have no valid UTF-8 form.
                if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return BadReference(entity);
                AppendUtf8(out, code);
            } else {
                return BadReference(entity);
            }
            // Lands on the semicolon; the loop's own increment then steps past it.
            i = semicolon;
        }
        return true;
    }

    bool BadReference(std::string_view entity) {
        problem_ = "unknown or invalid reference '&" + std::string(entity) + ";'";
        return false;
    }

    // Without a message it reports what `Decode`, `StartTag` or the handler left in `problem_`, so
    // a handler that returns false has to fill that in. Returns false so that callers can return
    // its result directly.
    bool Fail(std::string& error, std::string message = {}) {
        if (!message.empty())
            problem_ = std::move(message);
        const std::size_t at = std::min(pos_, doc_.size());
        // `linesBefore_` is raised only after `Parse` returns, so adding the line ends of the
        // current buffer up to `pos_` counts none twice.
        const auto line = 1 + linesBefore_ +
                          static_cast<std::size_t>(
                              std::count(doc_.begin(), doc_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        error = "line " + std::to_string(line) + ": " + problem_;
        return false;
    }

    // Held by reference: the handler must outlive the parser.
    XmlHandler& handler_;
    std::string buffer_;   // from the construct under way to the end of what has arrived
    std::string_view doc_; // the buffer while it is parsed
    std::size_t pos_ = 0;
    std::size_t linesBefore_ = 0; // lines handed on and dropped from the buffer
    // `started_` means the byte order mark has been dealt with, and `haveRoot_` that the root
    // element has been closed, not merely opened.
    bool final_ = false, started_ = false, haveRoot_ = false;
    std::string problem_, text_;
    // Owned strings rather than views, since an element can stay open long after its start tag was
    // erased from the buffer.
    std::vector<std::string> qualified_; // the open elements, innermost last
    XmlAttributes attributes_;           // of the last start tag
};

// Builds the tree of a whole document.
class TreeBuilder : public XmlHandler {
public:
    explicit TreeBuilder(XmlElement& root) : root_(root) {}

    bool StartElement(std::string_view name, const XmlAttributes& attributes, std::string& problem) override {
        // Counts the elements of the whole document, the root included. The limit belongs to the
        // tree, which stays in memory; handlers fed directly by the parser are not bound by it.
        if (++elements_ > kMaxXmlTreeElements) {
            problem = "more than " + std::to_string(kMaxXmlTreeElements) + " elements";
            return false;
        }
        XmlElement* element = &root_;
        // Adding a sibling may move the earlier ones in memory, but those have been closed and
        // taken off `open_` by then, so no pointer in use goes stale.
        if (!open_.empty())
            element = &open_.back()->children.emplace_back();
        element->name = name;
        element->attributes = attributes;
        open_.push_back(element);
        return true;
    }
    bool EndElement(std::string_view, std::string&) override {
        // Needs no check for an empty stack, because the parser reports an end only for an element
        // it has started.
        open_.pop_back();
        return true;
    }
    bool Text(std::string_view text, std::string&) override {
        // Appends, as text can come in several calls. Text around child elements runs together:
        // `a<b/>c` leaves `ac` in the parent.
        open_.back()->text += text;
        return true;
    }

private:
    XmlElement& root_;
    std::vector<XmlElement*> open_; // each lives in its parent's children, which do not grow meanwhile
    std::size_t elements_ = 0;
};

} // namespace

struct XmlStream::State {
    explicit State(XmlHandler& handler) : parser(handler) {}
    Parser parser;
};

XmlStream::XmlStream(XmlHandler& handler) : state_(std::make_unique<State>(handler)) {}
// Defined here, where `State` is a complete type, which the owning pointer needs in order to
// delete it.
XmlStream::~XmlStream() = default;

bool XmlStream::Feed(std::string_view piece, std::string& error) {
    return state_->parser.Feed(piece, error);
}

bool XmlStream::Finish(std::string& error) {
    return state_->parser.Finish(error);
}

bool ParseXml(std::string_view document, XmlHandler& handler, std::string& error) {
    XmlStream stream(handler);
    // `Finish` runs only if `Feed` succeeded, so the first error message is not overwritten.
    return stream.Feed(document, error) && stream.Finish(error);
}

bool ParseXml(std::string_view document, XmlElement& root, std::string& error) {
    // Clears what an earlier parse left, as the builder adds to the root's children and text.
    // After a failure `root` holds the elements read up to that point.
    root = XmlElement();
    TreeBuilder builder(root);
    return ParseXml(document, static_cast<XmlHandler&>(builder), error);
}

} // namespace TriqEngineer
