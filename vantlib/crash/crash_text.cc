/*
 * Turns the text of a crash back into a record: the text is trimmed and split into lines, the
 * first line must begin with a marker and gives the message, and after optional blank lines a
 * thread header must introduce the frames. Frames are read until a line has none of the known
 * forms. The lines are views into the caller's text; what goes into the record is copied.
 */
#include "vantlib/crash/crash_text.h"

#include <regex>

#include "vantlib/crash/crash_text_keeper.h"
#include "vantlib/crash/stack.h"

namespace vantlib::crash {
namespace {

// A last line without a break counts, and a final break adds no empty line: "a\r\nb\n" gives "a"
// and "b".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// glibc: "/path/object(symbol+0x1c)[0x55d0c0a1b2c3]" or "/path/object(+0x1c)[0x...]" (older
// versions put a blank before the bracket).
// macOS: "3   CorvantaSupport   0x000000010a1b2c3d symbol + 28".
bool ParseFrame(std::string_view line, const std::vector<std::string>& projects, StackFrame* frame) {
  static const std::regex glibc(R"(^(.*)\(([^()+]*)(\+0x[0-9a-fA-F]+)?\) ?\[(0x[0-9a-fA-F]+)\]$)");
  static const std::regex bare(R"(^\[(0x[0-9a-fA-F]+)\]$)");
  static const std::regex darwin(R"(^\d+\s+(\S+)\s+(0x[0-9a-fA-F]+)\s+(\S+) \+ \d+$)");
  // Longer lines are no frames; the limit also bounds the regular-expression engine's recursion.
  if (line.size() > kMaxCrashLineBytes) return false;
  std::string text(line);
  std::smatch match;
  std::string symbol;
  if (std::regex_match(text, match, glibc)) {
    frame->file = match[1];
    symbol = match[2];
    // A frame without a symbol name is shown by its offset, or by its address when that is missing
    // too: "/opt/x(+0x1c)[0x55]" gives "+0x1c".
    if (symbol.empty()) symbol = match[3].matched ? match[3].str() : match[4].str();
  } else if (std::regex_match(text, match, bare)) {
    symbol = match[1];
  } else if (std::regex_match(text, match, darwin)) {
    frame->file = match[1];
    symbol = match[3];
  } else {
    return false;
  }
  frame->method = Demangle(symbol);
  // None of the three forms holds a source line number.
  frame->line_number = 0;
  frame->in_project = InProject(frame->method, projects);
  return true;
}

bool IsThreadHeader(std::string_view line) {
  static const std::regex header(R"(^thread \d+:$)");
  return std::regex_match(std::string(line), header);
}

}  // namespace

Expected<CrashRecord> ParseCrashText(std::string_view text, const std::vector<std::string>& projects) {
  std::vector<std::string_view> lines = Lines(Trim(text));
  if (lines.empty()) return {{}, Error::New("empty crash text")};
  std::string_view first = lines[0];
  std::string_view message;
  if (first.starts_with(kPanicMarker)) {
    message = first.substr(kPanicMarker.size());
  } else if (first.starts_with(kFatalErrorMarker)) {
    message = first.substr(kFatalErrorMarker.size());
  } else {
    return {{}, Error::New("crash text does not start with a crash marker")};
  }
  size_t at = 1;
  while (at < lines.size() && Trim(lines[at]).empty()) ++at;
  // The check for the end comes first, since a text of a marker line alone leaves `at` past the
  // last line.
  if (at == lines.size() || !IsThreadHeader(lines[at])) {
    return {{}, Error::New("crash text has no stack of the failing thread")};
  }
  CrashRecord record{std::string(Trim(message)), {}};
  for (++at; at < lines.size(); ++at) {
    StackFrame frame;
    // The stack ends at the first line that is not a frame; later output is not part of it.
    if (!ParseFrame(lines[at], projects, &frame)) break;
    record.stacktrace.push_back(std::move(frame));
  }
  // A header with no frame right after it is an error, so a returned record has at least one
  // frame.
  if (record.stacktrace.empty()) return {{}, Error::New("crash text has no stack frames")};
  return {std::move(record), Error()};
}

}  // namespace vantlib::crash
