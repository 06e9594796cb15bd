/*
 * Builds adversarial playlists by repeating a block of near-miss decoys up to a byte budget and
 * closing with the single valid entry naming kHostileStream. A reader therefore has to get through
 * every decoy to reach the one stream.
 */
#include "tests/support/hostile_playlists.h"

namespace {

// It appends whole blocks only while head, one more block and the tail still fit, then adds the
// tail. For example, with head 10, block 4, tail 3 and bytes 20: 17 fits, giving 14; 21 does not,
// so the result is 17 bytes. If head plus tail already exceed `bytes`, no block is added.
std::string filled(std::string head, std::string_view block, std::size_t bytes,
                   std::string_view tail) {
    while (head.size() + block.size() + tail.size() <= bytes) {
        head += block;
    }
    return head += tail;
}

}  // namespace

std::string hostile_asx(std::size_t bytes) {
    // Not one '>' until the last tag, and after the first part not one href either: every <ref
    // tag runs to there, which made a reader that searched each tag from its start quadratic.
    const std::string near_misses =
        filled("<asx version=\"3.0\"><entry>",
               "<ref <REF href <Ref HREF='file:///etc/passwd' <ref href=\"http://bad host/\" "
               "<refx href=x &amp;&lt; <entryref href='' ",
               bytes / 16, "");
    // The decoys with hrefs fill only the first sixteenth of the budget. The rest has no href and
    // no '>', and the tail holds the only closing '>'.
    return filled(near_misses, "<ref <REF <Ref\t<refx <ref/ <rEf\n<", bytes,
                  std::string("><ref href=\"") + kHostileStream + "\"/>");
}

std::string hostile_pls(std::size_t bytes) {
    // Each block carries a key number too large for any integer type, empty File and Title keys, a
    // second section and malformed lines. The one valid File1 comes last.
    return filled("[playlist]\n",
                  "File99999999999999999999999=http://127.0.0.1:9/overflow\nTitle12=\nFile12=\n"
                  "[other]\nFile2=http://127.0.0.1:9/other\n[playlist]\n;\n=\nno equals\n",
                  bytes, std::string("File1=") + kHostileStream + "\n");
}

std::string hostile_m3u(std::size_t bytes) {
    return filled("#EXTM3U\n",
                  "#EXTINF:-1 tvg=\"unclosed,title\n\"a,b\",c\nName,file:///x\nFile1=x\n"
                  "relative/stream.mp3\n,,,,,,,,\"\"\"\",\n\r\n\r",
                  bytes, std::string(kHostileStream) + "\n");
}

std::string hostile_xspf(std::size_t bytes) {
    return filled("<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>",
                  "<track><title>t</title></track><track><location>file:///x</location></track>"
                  "<x:track xmlns:x=\"urn:x\"/><track><location>relative</location><a><b/></a>"
                  "</track>",
                  bytes,
                  std::string("<track><location>") + kHostileStream +
                      "</location></track></trackList></playlist>");
}
