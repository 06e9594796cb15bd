#pragma once

// The one place that drives expat, with Quillmap's limits. Element trees (xml_element.cpp) and
// extraction while reading (extractor.cpp) receive their documents through it, and so do the
// program's other XML readers (playlists, the directory file's editor), so that no document
// anywhere escapes the limits.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "xmlmodel/xml_element.h"

struct XML_ParserStruct;

namespace quillmap {

// Receives a document's content in document order. Each call may throw; the reader then stops
// and passes the exception on.
class XmlContentHandler {
  public:
    // An element starts: its tag, and its attributes as name, value, ..., nullptr (UTF-8).
    // Returns whether its leading text (the character data before its first child) is wanted;
    // no other text is ever sent.
    virtual bool start_element(const char* tag, const char** attributes) = 0;
    // A piece of the innermost element's leading text, `size` bytes, entities decoded, CDATA
    // merged; the text may come in several pieces.
    virtual void text(const char* data, std::size_t size) = 0;
    // The innermost open element ends.
    virtual void end_element() = 0;
    // The document's XML declaration names `encoding` (nullptr when it names none); comes
    // before the root element, and only for a document with a declaration.
    virtual void declaration(const char* /*encoding*/) {}

  protected:
    ~XmlContentHandler() = default;
};

// Where the event being handled stands in its document: the line (from 1) and column (from 0)
// as in the reader's messages, and the event's own bytes [offset, offset + size), e.g. a whole
// start or end tag (no bytes for the end of an empty-element tag).
struct XmlPlace {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::uint64_t offset = 0;
    std::size_t size = 0;
};

// Reads one document with expat and hands its content to a handler, holding it to the limits in
// xml_element.h. Each read_* function may be called once per reader.
class XmlReader {
  public:
    // Throws XmlReadError when no parser can be created.
    explicit XmlReader(XmlContentHandler& handler);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Reads a whole document held in memory. Throws XmlReadError when it is not well-formed or
    // breaks a limit ("<reason>: line L, column C", the column counting from 0), or what the
    // handler threw.
    void read_text(std::string_view document);
    // Room for a whole document of `size` bytes in the parser's own buffer, for a caller that
    // knows the size before the bytes come (a download with its length announced): it writes the
    // document there and calls read_buffer(), and the document is read whole, never copied, and
    // without the line counting a document fed in pieces costs. Throws XmlReadError when the
    // buffer cannot be had. The pointer is valid until the next call on the reader.
    char* buffer(std::size_t size);
    // Reads the first `size` bytes written into buffer() (at most its size) as the whole
    // document. Throws as read_text does.
    void read_buffer(std::size_t size);
    // Reads `input` to its end; also throws XmlReadError "Cannot read the XML document" when the
    // stream fails.
    void read_stream(std::istream& input);
    // Reads the file at `path`; also throws XmlReadError "Cannot open <path>: <reason>".
    void read_file(const std::filesystem::path& path);

    // The place of the event being handled; for a handler to call during its call only.
    XmlPlace place() const;

  private:
    struct FreeParser {
        void operator()(XML_ParserStruct* parser) const;
    };

    void feed(const char* data, std::size_t size, bool last);
    std::size_t unfinished_bytes() const;
    [[noreturn]] void fail();
    void stop(std::string reason);

    // Sets expat's text handler only where wanted changes.
    void want_text(bool wanted);
    static void on_start(void* user, const char* tag, const char** attributes);
    static void on_end(void* user, const char* tag);
    static void on_text(void* user, const char* text, int length);
    static void on_declaration(void* user, const char* version, const char* encoding,
                               int standalone);

    XmlContentHandler& handler_;
    std::unique_ptr<XML_ParserStruct, FreeParser> parser_;
    int depth_ = 0;
    std::uint64_t fed_ = 0;
    // Whether expat's text handler is set.
    bool text_wanted_ = false;
    std::size_t buffer_size_ = 0;
    // Why a callback stopped the parser: our own limit (with its place), or the handler's
    // exception.
    bool stopped_ = false;
    std::string stop_reason_;
    XmlPlace stop_place_;
    std::exception_ptr handler_error_;
};

// Sends the content of the tree under `root` to `handler` as XmlReader would have sent the
// document it came from (its text, when present and wanted, in one piece before its children).
// Holds no limits and does not recurse.
void replay(const XmlElement& root, XmlContentHandler& handler);

}  // namespace quillmap
