// The launcher's pages drawn with Cairo and Pango; see drawn_page.h.
#include "launcher/ui/browser/drawn_page.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

#include "launcher/ui/browser/res_scheme.h"
#include "platform/shell_open/shell_open.h"

namespace launcher::browser {
namespace {

// The page's layout as the web view makes it: the body's 8-pixel margin,
// the table's 2-pixel cell spacing and 5-pixel cell padding, a 400-pixel
// cell, lines 130 % of the 12-pixel font, which the web view rounds down to
// whole pixels.
constexpr double kTextLeft = 15, kTextTop = 14, kTextWidth = 390;
constexpr double kLineHeight = 15;

struct Style {
  const char* font;  // a Pango font description
  double red, green, blue;
};
constexpr Style kTitle{"Tahoma Bold 12px", 0x9C / 255.0, 1, 0};
constexpr Style kMessage{"Tahoma Bold 16px", 1, 1, 0};
constexpr Style kLine{"Tahoma 12px", 1, 1, 1};

// Where a link's text begins and ends in a piece of text, until the pieces
// are folded and the links taken out.
constexpr char kLinkBegin = '\x01', kLinkEnd = '\x02';

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  return lower;
}

// The content of the first element TAG of HTML (searched in LOWER, its
// lower-case copy), or an empty view.
std::string_view ElementContent(std::string_view html, const std::string& lower, std::string_view tag) {
  const std::string open = "<" + std::string(tag), close = "</" + std::string(tag) + ">";
  for (std::size_t at = lower.find(open); at != std::string::npos; at = lower.find(open, at + 1)) {
    const char next = at + open.size() < lower.size() ? lower[at + open.size()] : '\0';
    if (next != '>' && !g_ascii_isspace(next)) continue;  // <tdx>, <tbody>
    const std::size_t start = lower.find('>', at);
    if (start == std::string::npos) return {};
    const std::size_t end = lower.find(close, start);
    return html.substr(start + 1, (end == std::string::npos ? lower.size() : end) - start - 1);
  }
  return {};
}

std::string DecodeEntity(std::string_view name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos" || name == "#39") return "'";
  if (name == "nbsp") return " ";
  return "&" + std::string(name) + ";";
}

// Runs of white space as one blank, none at either end; link marks do not
// separate a run.
std::string FoldSpaces(const std::string& text) {
  std::string folded;
  auto after_space = [&] {  // or at the start
    for (auto it = folded.rbegin(); it != folded.rend(); ++it) {
      if (*it != kLinkBegin && *it != kLinkEnd) return *it == ' ';
    }
    return true;
  };
  for (char c : text) {
    if (g_ascii_isspace(c)) {
      if (!after_space()) folded.push_back(' ');
    } else {
      folded.push_back(c);
    }
  }
  // A blank at the end, also before link marks.
  for (auto it = folded.rbegin(); it != folded.rend(); ++it) {
    if (*it == ' ') {
      folded.erase(std::next(it).base());
      break;
    }
    if (*it != kLinkBegin && *it != kLinkEnd) break;
  }
  return folded;
}

// The address of the anchor tag TAG (its text between "<" and ">"), when
// it is an http or https one.
std::string WebHref(std::string_view tag) {
  const std::string lower = Lower(tag);
  const std::size_t at = lower.find("href=");
  if (at == std::string::npos || at + 5 >= tag.size()) return "";
  std::size_t begin = at + 5, end;
  if (tag[begin] == '"' || tag[begin] == '\'') {
    end = tag.find(tag[begin], begin + 1);
    ++begin;
  } else {
    end = tag.find_first_of(" \t\n>", begin);
  }
  const std::string href(tag.substr(begin, (end == std::string_view::npos ? tag.size() : end) - begin));
  const std::string scheme = Lower(href.substr(0, 8));
  if (!scheme.starts_with("http://") && !scheme.starts_with("https://")) return "";
  for (const char c : href) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return "";
  }
  return href;
}

// Takes the link marks out of TEXT, the line LINE of the page, and adds its
// links (in the order of HREFS) to LINKS.
std::string TakeLinks(const std::string& text, std::size_t line, const std::vector<std::string>& hrefs,
                      std::vector<PageLink>* links) {
  std::string clean;
  std::size_t next = 0;
  for (const char c : text) {
    if (c == kLinkBegin) {
      links->push_back({line, clean.size(), std::string::npos, next < hrefs.size() ? hrefs[next] : ""});
      ++next;
    } else if (c == kLinkEnd) {
      if (!links->empty() && links->back().end == std::string::npos) links->back().end = clean.size();
    } else {
      clean += c;
    }
  }
  for (PageLink& link : *links) {
    if (link.end == std::string::npos) link.end = clean.size();
  }
  std::erase_if(*links, [](const PageLink& link) { return link.href.empty() || link.begin >= link.end; });
  return clean;
}

// Where a link is drawn, in the area's pixels.
struct LinkArea {
  double left, top, right, bottom;
  std::string href;
};

struct DrawnPage {
  PageText text;
  GdkPixbuf* background = nullptr;
  std::vector<LinkArea> link_areas;  // as last drawn
};

void FreeDrawnPage(gpointer data) {
  auto* page = static_cast<DrawnPage*>(data);
  if (page->background != nullptr) g_object_unref(page->background);
  delete page;
}

GdkPixbuf* LoadPicture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* picture = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    picture = gdk_pixbuf_loader_get_pixbuf(loader);
    if (picture != nullptr) g_object_ref(picture);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return picture;
}

// Draws TEXT as one paragraph from TOP down, each line centred in the page's
// line height as CSS does (also the larger message: the height is inherited);
// returns the top of the next paragraph.
// LINKS (those of this paragraph) are underlined and their places added to
// AREAS.
double DrawParagraph(cairo_t* cr, const std::string& text, const Style& style, double top,
                     const std::vector<PageLink>& links = {}, std::vector<LinkArea>* areas = nullptr) {
  if (text.empty()) return top + kLineHeight;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(style.font);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, static_cast<int>(kTextWidth * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.c_str(), -1);
  if (!links.empty()) {
    PangoAttrList* attributes = pango_attr_list_new();
    for (const PageLink& link : links) {
      PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
      underline->start_index = static_cast<guint>(link.begin);
      underline->end_index = static_cast<guint>(link.end);
      pango_attr_list_insert(attributes, underline);
    }
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  PangoFontMetrics* metrics = pango_context_get_metrics(pango_layout_get_context(layout), font, nullptr);
  const double ascent = pango_font_metrics_get_ascent(metrics) / static_cast<double>(PANGO_SCALE);
  const double descent = pango_font_metrics_get_descent(metrics) / static_cast<double>(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  cairo_set_source_rgb(cr, style.red, style.green, style.blue);
  const int lines = pango_layout_get_line_count(layout);
  for (int i = 0; i < lines; ++i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
    cairo_move_to(cr, kTextLeft, top + (kLineHeight - ascent - descent) / 2 + ascent);
    pango_cairo_show_layout_line(cr, line);
    // The part of each link on this line.
    const std::size_t line_begin = static_cast<std::size_t>(line->start_index);
    const std::size_t line_end = line_begin + static_cast<std::size_t>(line->length);
    for (const PageLink& link : links) {
      const std::size_t begin = std::max(link.begin, line_begin), end = std::min(link.end, line_end);
      if (areas == nullptr || begin >= end) continue;
      int x0 = 0, x1 = 0;
      pango_layout_line_index_to_x(line, static_cast<int>(begin), FALSE, &x0);
      pango_layout_line_index_to_x(line, static_cast<int>(end), FALSE, &x1);
      if (end == line_end) {
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        x1 = logical.x + logical.width;
      }
      areas->push_back({kTextLeft + x0 / static_cast<double>(PANGO_SCALE), top,
                        kTextLeft + x1 / static_cast<double>(PANGO_SCALE), top + kLineHeight, link.href});
    }
    top += kLineHeight;
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  return top;
}

gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* page = static_cast<DrawnPage*>(data);
  if (page->background != nullptr) {
    gdk_cairo_set_source_pixbuf(cr, page->background, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  } else {
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);

  double top = DrawParagraph(cr, page->text.title, kTitle, kTextTop);
  top = DrawParagraph(cr, page->text.message, kMessage, top);
  page->link_areas.clear();
  for (std::size_t i = 0; i < page->text.lines.size(); ++i) {
    std::vector<PageLink> links;
    for (const PageLink& link : page->text.links) {
      if (link.line == i) links.push_back(link);
    }
    top = DrawParagraph(cr, page->text.lines[i], kLine, top, links, &page->link_areas);
  }
  return TRUE;
}

// A click on a link opens it outside, as the web view does with the pages'
// new-window links.
gboolean OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  const auto* page = static_cast<const DrawnPage*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  for (const LinkArea& area : page->link_areas) {
    if (event->x < area.left || event->x >= area.right || event->y < area.top || event->y >= area.bottom)
      continue;
    std::string error;
    if (!platform::shell_open::open_address(area.href, &error)) {
      g_printerr("cannot open %s: %s\n", area.href.c_str(), error.c_str());
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace

PageText ReadPageText(std::string_view html) {
  const std::string lower = Lower(html);
  std::string_view content = ElementContent(html, lower, "td");
  if (content.empty()) content = ElementContent(html, lower, "body");
  if (content.empty()) content = html;

  std::vector<std::string> pieces(1);
  std::vector<std::vector<std::string>> hrefs(1);  // each piece's links
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '<') {
      const std::size_t end = content.find('>', i);
      if (end == std::string_view::npos) break;
      const std::string_view raw = content.substr(i + 1, end - i - 1);
      const std::string tag = Lower(raw);
      if (tag == "br" || tag.starts_with("br ") || tag.starts_with("br/")) {
        pieces.emplace_back();
        hrefs.emplace_back();
      } else if (tag.starts_with("a ") || tag.starts_with("a\n") || tag.starts_with("a\t")) {
        pieces.back() += kLinkBegin;
        hrefs.back().push_back(WebHref(raw));
      } else if (tag == "/a") {
        pieces.back() += kLinkEnd;
      }
      i = end;
    } else if (c == '&') {
      const std::size_t end = content.find(';', i);
      if (end != std::string_view::npos && end - i <= 8) {
        pieces.back() += DecodeEntity(content.substr(i + 1, end - i - 1));
        i = end;
      } else {
        pieces.back() += c;
      }
    } else {
      pieces.back() += c;
    }
  }

  PageText text;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::vector<PageLink> links;
    std::string piece = TakeLinks(FoldSpaces(pieces[i]), i < 2 ? 0 : i - 2, hrefs[i], &links);
    if (i == 0) {
      text.title = std::move(piece);
    } else if (i == 1) {
      text.message = std::move(piece);
    } else {
      text.lines.push_back(std::move(piece));
      text.links.insert(text.links.end(), links.begin(), links.end());
    }
  }
  return text;
}

GtkWidget* NewDrawnPage(std::string_view name, int width, int height) {
  auto* page = new DrawnPage;
  const std::span<const std::uint8_t> html = FindPageResource(name);
  page->text = ReadPageText(std::string_view(reinterpret_cast<const char*>(html.data()), html.size()));
  page->background = LoadPicture(FindPageResource("SPLASHBG.GIF"));

  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, width, height);
  g_object_set_data_full(G_OBJECT(area), "launcher-drawn-page", page, FreeDrawnPage);
  g_signal_connect(area, "draw", G_CALLBACK(Draw), page);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(area, "button-press-event", G_CALLBACK(OnPress), page);
  return area;
}

}  // namespace launcher::browser
