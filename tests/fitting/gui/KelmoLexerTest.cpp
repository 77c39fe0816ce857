// The fit-model highlighter in the source editor: styles by token kind, a brace comment carried
// over lines through each line's state, restyling when a comment closes, and its registration.

#include "fitting/gui/KelmoLexer.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/HandOver.h"

namespace vsk {
namespace {

// The lexer is run inside a real editor and judged by the style number the editor holds for a
// character, read by line and index, both from zero. One short model goes through a nested brace
// comment, is edited so that the comment ends earlier, and is styled again. A second test covers
// the list of highlighters, which is shared by the whole process.
int StyleAt(QsciScintilla& editor, int line, int index) {
  const int pos = editor.positionFromLineIndex(line, index);
  return static_cast<int>(editor.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
}

TEST(KelmoLexer, StylesTokensAndCarriesBraceCommentsOverLines) {
#if defined(VSK_TSAN)
  GTEST_SKIP() << "GUI thread only: the thread checker would see only Qt's own pool";
#endif
  QsciScintilla editor;
  auto* lexer = new TKelmoLexer(&editor);
  editor.setLexer(lexer);
  editor.resize(400, 300);
  editor.show();
  editor.setText("fitpar x\n{ open {\nstill } }\nend.\n");
  QTest::qWait(1);
  // Styles the whole text at once, since the editor otherwise styles only as far as it has to
  // paint.
  editor.SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1);
  const int comment = 0, identifier = 2, key = 3;
  EXPECT_EQ(StyleAt(editor, 0, 0), key);
  EXPECT_EQ(StyleAt(editor, 0, 7), identifier);
  EXPECT_EQ(StyleAt(editor, 1, 3), comment);
  EXPECT_EQ(StyleAt(editor, 2, 0), comment) << "the comment goes on in the next line";
  EXPECT_EQ(StyleAt(editor, 3, 0), key);
  EXPECT_EQ(editor.SendScintilla(QsciScintilla::SCI_GETLINESTATE, 1UL),
            TKelmoLexer::PackState(rsBraceComment, 2));

  // Closing the comment on line 1 restyles the lines after it.
  editor.setSelection(1, 7, 1, 8);
  editor.replaceSelectedText("}");
  editor.SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1);
  EXPECT_EQ(StyleAt(editor, 2, 0), identifier) << "\"still\" is a word again";

  EXPECT_EQ(lexer->description(3), "Reserved Word");
  EXPECT_EQ(lexer->color(3), QColor(0, 0, 0x80)) << "0x800000 has blue in its high byte";
  EXPECT_TRUE(lexer->font(3).bold());
  EXPECT_TRUE(lexer->font(0).italic());
  EXPECT_STREQ(lexer->keywords(3), "TRUE FALSE");
}

TEST(KelmoLexer, IsRegisteredOnce) {
  RegisterKelmoHighlighter();
  RegisterKelmoHighlighter();
  int found = 0;
  for (const TPlaceableHighlighter& h : PlaceableHighlighters()) found += h.Name == "Kelmo";
  EXPECT_EQ(found, 1);
  QObject owner;
  QsciLexer* lexer = PlaceableHighlighters().front().Create(&owner);
  EXPECT_STREQ(lexer->language(), "Kelmo");
}

}  // namespace
}  // namespace vsk
