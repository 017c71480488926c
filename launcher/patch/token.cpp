// Tokenizers of the patch client: cToken / cTokenS, TrimText, cFieldReader.
#include "launcher/patch/token.h"

#include <cstring>
#include <new>

namespace {

// With a count of 0 no byte matches, so the whole rest of the data becomes one token.
bool IsSeparator(char c, const char* separators, int n_separators) {
  for (int i = 0; i < n_separators; ++i) {
    if (separators[i] == c) return true;
  }
  return false;
}

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool cToken::GetToken(char* dest, std::size_t dest_size, const char* separators,
                      int n_separators, char* found) {
  m_bTooLong = false;
  if (dest_size > 0) dest[0] = '\0';
  const char* data = GetBuffer();
  if (data == nullptr || dest_size == 0) return false;
  if (separators == nullptr) n_separators = 0;
  // Keeps the length computed below from going negative before its cast to an unsigned type.
  if (m_nPos > m_nLength) m_nPos = m_nLength;

  std::int32_t end = m_nPos;
  while (end < m_nLength && !IsSeparator(data[end], separators, n_separators)) ++end;
  const std::size_t token_length = static_cast<std::size_t>(end - m_nPos);
  const bool at_separator = end < m_nLength;

  // Equal is already too long, since the terminator needs a byte: 260 bytes hold 259 characters.
  if (token_length >= dest_size) {
    m_bTooLong = true;
    m_nPos = at_separator ? end + 1 : m_nLength;
    return false;
  }
  std::memcpy(dest, data + m_nPos, token_length);
  dest[token_length] = '\0';

  if (!at_separator) {
    m_nPos = m_nLength;
    return false;
  }
  if (found != nullptr) *found = data[end];
  m_nPos = end + 1;
  return true;
}

bool cTokenS::SetData(const char* data, int length) {
  if (data == nullptr || length < 1) return false;
  // m_nLength is the length of the current data, not the buffer's capacity: after lines of 100 and
  // then 10 bytes, one of 50 allocates again. With no buffer yet it is 0, so the first call always
  // allocates.
  if (length > m_nLength) {
    m_pBuffer.reset(new (std::nothrow) char[static_cast<std::size_t>(length)]);
    if (!m_pBuffer) {
      // The reset has already freed the old buffer, so the length must drop to 0 with it.
      m_nLength = 0;
      m_nPos = 0;
      return false;
    }
  }
  std::memcpy(m_pBuffer.get(), data, static_cast<std::size_t>(length));
  m_nLength = length;
  m_nPos = 0;
  return true;
}

char* TrimText(char* text) {
  if (text == nullptr) return text;
  std::size_t length = std::strlen(text);
  while (length > 0 && IsTrimmed(text[length - 1])) --length;
  std::size_t start = 0;
  while (start < length && IsTrimmed(text[start])) ++start;
  // Source and target overlap when blanks were cut in front, hence memmove. For a text of blanks
  // only, both length and start are 0 and just the terminator is written.
  std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
  return text;
}

bool cFieldReader::Load(const char* line, std::size_t length) {
  nPos = 0;
  nLength = 0;
  szText[0] = '\0';
  if (line == nullptr || length >= static_cast<std::size_t>(kTextSize)) return false;
  std::memcpy(szText, line, length);
  szText[length] = '\0';
  nLength = static_cast<std::int32_t>(length);
  return true;
}

bool cFieldReader::GetField(char (&dest)[kTextSize], char separator) {
  // The zeros also terminate the field, as the copying below writes none.
  std::memset(dest, 0, sizeof dest);
  // Both numbers are public members, so they are brought into range before they index szText.
  if (nLength < 0 || nLength >= kTextSize) nLength = 0;
  if (nPos < 0 || nPos > nLength) nPos = nLength;

  if (nPos < nLength && szText[nPos] == separator) {
    dest[0] = separator;
    ++nPos;
    return true;
  }
  // The field is never longer than the line, which fits DEST.
  int copied = 0;
  int at = nPos;
  while (at < nLength && szText[at] != separator) {
    if (szText[at] != ' ') dest[copied++] = szText[at];
    ++at;
  }
  // nPos stays, so another call gives the same rest again: "a b" reads as "ab" each time.
  if (at >= nLength) return false;
  // Only blanks stood before the separator, which then reads like an empty field.
  if (copied == 0) dest[0] = separator;
  nPos = at + 1;
  return true;
}
