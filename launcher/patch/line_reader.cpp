#include "launcher/patch/line_reader.h"

#include <stdio.h>

cLineReader::Result cLineReader::Next() {
  m_nLength = 0;
  m_pBuffer[0] = '\0';
  // Only this reader uses the stream, on one thread: no lock per byte.
  int c = getc_unlocked(m_pFile);
  if (c == EOF) return kEnd;
  ++m_nLine;
  // Byte by byte, so that a NUL inside a line cannot hide where it ends.
  std::size_t length = 0;
  bool too_long = false;
  for (; c != EOF; c = getc_unlocked(m_pFile)) {
    if (length + 1 < m_nSize) m_pBuffer[length] = static_cast<char>(c);
    else too_long = true;
    ++length;
    if (c == '\n') break;
  }
  if (too_long) {
    m_pBuffer[0] = '\0';
    return kTooLong;
  }
  if (length >= 2 && m_pBuffer[length - 1] == '\n' && m_pBuffer[length - 2] == '\r') {
    m_pBuffer[length - 2] = '\n';
    --length;
  }
  m_pBuffer[length] = '\0';
  m_nLength = length;
  return kLine;
}
