#pragma once
// The syntax of Kelmo, the language of fit-model files: one line at a time split into tokens of
// a kind each, with the state of a brace comment carried from one line to the next. The editor's
// highlighter (fitting/gui/KelmoLexer.h) colours by these kinds; nothing here draws.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

enum TtkTokenKind : uint8_t {
  tkComment,
  tkidentif,
  tkIdentifier,
  tkKey,
  tkNull,
  tkNumber,
  tkSpace,
  tkString,
  tkUnknown,
  tkvartype,
  tkConstant,
  tkCommand,
};

enum TRangeState : uint8_t { rsUnKnown, rsBraceComment, rsLineComment, rsString, rsNumber };

struct TToken {
  std::string keyword;
  TtkTokenKind typ;
};

// How a kind is shown. Colours are 0x00BBGGRR (red in the low byte); -1 keeps the editor's
// default colour.
struct TKelmoAttribute {
  const char* Name;
  const char* FriendlyName;
  bool Bold;
  bool Italic;
  int32_t Colour;
};

class TSynKelmoLangSyn {
 public:
  TSynKelmoLangSyn();

  // The line to scan; the range and the comment depth stay from the line before.
  void SetLine(std::string_view line);
  // Scans the next token from the scan position.
  void Next();
  bool GetEol() const { return FRun > FLine.size(); }
  TtkTokenKind GetTokenID() const { return FTokenID; }
  TtkTokenKind GetTokenKind() const { return FTokenID; }
  size_t GetTokenPos() const { return FTokenPos; }
  std::string_view GetToken() const { return std::string_view(FLine).substr(FTokenPos, FTokenEnd - FTokenPos); }
  // The display attribute of the current token; null for tkNull.
  const TKelmoAttribute* GetTokenAttribute() const;
  // Attributes asked for by index: 0 comment, 1 identifier, 2 keyword, 3 string, 4 white space.
  const TKelmoAttribute* GetDefaultAttribute(int32_t index) const;
  // The ten attributes in their order of registration.
  static const std::vector<TKelmoAttribute>& Attributes();

  // The keywords of one kind in table order, joined by "," without blanks.
  std::string GetKeyWords(TtkTokenKind kind) const;
  static bool IsIdentChar(char c);

  TRangeState GetRange() const { return FRange; }
  void SetRange(TRangeState range) { FRange = range; }
  void ResetRange() {
    FRange = rsUnKnown;
    FComments = 0;
  }
  int32_t GetComments() const { return FComments; }
  void SetComments(int32_t depth) { FComments = depth; }

  const std::string& GetLanguageName() const { return FLanguageName; }
  const std::string& GetFriendlyLanguageName() const { return FLanguageName; }
  std::string GetSampleSource() const { return "Sample source for: \r\nSyntax Parser/Highlighter"; }
  const std::string& DefaultFilter() const { return FDefaultFilter; }
  void SetDefaultFilter(std::string filter) { FDefaultFilter = std::move(filter); }
  bool IsFilterStored() const { return FDefaultFilter != kAllFilesFilter; }

  void AddToken(const std::string& keyword, TtkTokenKind kind) { TokenList.push_back({keyword, kind}); }
  const std::vector<TToken>& Keywords() const { return TokenList; }

  static constexpr const char* kAllFilesFilter = "All files (*.*)|*.*";

 private:
  void InitIdent();
  TtkTokenKind IdentKind(std::string_view word) const;
  void IdentProc();
  void BraceCommentProc();
  char At(size_t i) const { return i < FLine.size() ? FLine[i] : '\0'; }

  int32_t FComments = 0;
  TRangeState FRange = rsUnKnown;
  TtkTokenKind FTokenID = tkNull;
  std::vector<TToken> TokenList;
  std::string FLine;
  size_t FRun = 0;
  size_t FTokenPos = 0;
  size_t FTokenEnd = 0;
  std::string FLanguageName;
  std::string FDefaultFilter = kAllFilesFilter;
};

}  // namespace vsk
