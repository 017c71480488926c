// One of the launcher's own pages drawn without a web view, for machines
// where WebKit cannot render.
//
// Implements: reading the text of a launcher page (the title, the message
// and the lines of its one table cell) from its HTML, and a GtkDrawingArea
// that draws that text as the web view lays the page out: the background
// picture tiled from the corner, the title in bold 12-pixel Tahoma in
// 9CFF00, the message in bold yellow, the lines in white 12-pixel Tahoma,
// wrapped to the cell's width; links of the lines to http or https
// addresses underlined, a click on one opening it in the desktop's browser
// (as the web view opens the pages' new-window links).
// Does not implement: HTML in general (only the shape of the launcher's own
// pages: "title<br>message<br>line<br>line..."), links in the title or the
// message (drawn as text), scrolling, pictures other than the background.
#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace launcher::browser {

// A link of a line: its text is lines[line] from byte BEGIN to END.
struct PageLink {
  std::size_t line;
  std::size_t begin;
  std::size_t end;
  std::string href;  // an http or https address; other links are drawn as text

  bool operator==(const PageLink&) const = default;
};

struct PageText {
  std::string title;
  std::string message;
  std::vector<std::string> lines;  // an empty line is an empty line of the page
  std::vector<PageLink> links;
};

// The text of the page's first table cell (or its body when it has no
// table), split at its line breaks, tags left out, white space folded and
// the common entities decoded.
PageText ReadPageText(std::string_view html);

// A drawing area of WIDTH x HEIGHT that draws the launcher page NAME (found
// with FindPageResource, the background "SPLASHBG.GIF" likewise; black when
// that picture is missing, so the white text stays readable).
GtkWidget* NewDrawnPage(std::string_view name, int width, int height);

}  // namespace launcher::browser
