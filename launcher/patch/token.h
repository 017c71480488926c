// Text tokenizers of the patch client.
//
// Implements: cToken / cTokenS, which split a byte buffer at any byte of a
// separator set (version file lines, host names); TrimText; cFieldReader,
// which reads the single-separator fields of one file-list line with blanks
// dropped and an empty field reading as the separator itself.
//
// Destinations are bounded: a token that does not fit its destination is
// refused (the destination stays empty) instead of being cut, so that a long
// value never turns into a different, shorter one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class cToken {
 public:
  virtual ~cToken() = default;
  // The data to tokenize; null when there is none.
  virtual const char* GetBuffer() const = 0;

  // Copies the bytes from the read position up to the next byte that equals
  // any of the N_SEPARATORS bytes at SEPARATORS into DEST (DEST_SIZE bytes
  // with the terminator) and moves past that separator, which FOUND receives
  // when given. True when a separator ended the token; false at the end of
  // the data (DEST holds the rest) and on every later call (DEST empty).
  // A token of DEST_SIZE bytes or more is refused: DEST stays empty, the
  // position moves past it as usual, the result is false and TokenTooLong()
  // tells the case apart from the end of the data.
  bool GetToken(char* dest, std::size_t dest_size, const char* separators, int n_separators,
                char* found = nullptr);
  template <std::size_t N>
  bool GetToken(char (&dest)[N], const char* separators, int n_separators,
                char* found = nullptr) {
    return GetToken(dest, N, separators, n_separators, found);
  }
  // Whether the last GetToken refused a token for its length.
  bool TokenTooLong() const { return m_bTooLong; }

 protected:
  std::int32_t m_nPos = 0;     // read position
  std::int32_t m_nLength = 0;  // data length
  bool m_bTooLong = false;
};

// A cToken over a buffer of its own.
class cTokenS : public cToken {
 public:
  ~cTokenS() override = default;
  const char* GetBuffer() const override { return m_pBuffer.get(); }

  // Takes a copy of LENGTH bytes of DATA (no terminator is added) and starts
  // reading at its beginning. False, with the previous data and position
  // kept, when DATA is null or LENGTH below 1; false with no data when the
  // buffer cannot be allocated.
  bool SetData(const char* data, int length);

 private:
  std::unique_ptr<char[]> m_pBuffer;
};

// Removes leading and trailing blanks, tabs, line feeds and carriage returns
// in place (the rest moves to the start); returns TEXT.
char* TrimText(char* text);

// Reads the fields of one line. Load a line with Load(), then call GetField
// per field. The record lives on the stack of the code reading a file.
struct cFieldReader {
  static constexpr int kTextSize = 260;

  std::int32_t nLength = 0;  // data length
  std::int32_t nPos = 0;     // read position
  char szText[kTextSize] = {};

  // Copies LINE (LENGTH bytes) and starts at its beginning. A line of 260
  // characters or more is refused: false, and the reader holds no line.
  bool Load(const char* line, std::size_t length);

  // The next field up to SEPARATOR, blanks (0x20) dropped wherever they
  // stand. A field that is empty or only blanks reads as the one-character
  // text SEPARATOR. True when the separator ended the field (the position
  // moves past it); false at the end of the line, with DEST holding the rest
  // without blanks and the position unchanged.
  bool GetField(char (&dest)[kTextSize], char separator);
};
