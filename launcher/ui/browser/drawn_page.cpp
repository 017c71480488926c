// The launcher's pages drawn with Cairo and Pango; see drawn_page.h.
#include "launcher/ui/browser/drawn_page.h"

#include <gtk/gtk.h>

#include <cctype>

#include "launcher/ui/browser/res_scheme.h"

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

std::string FoldSpaces(const std::string& text) {
  std::string folded;
  for (char c : text) {
    if (g_ascii_isspace(c)) {
      if (!folded.empty() && folded.back() != ' ') folded.push_back(' ');
    } else {
      folded.push_back(c);
    }
  }
  if (!folded.empty() && folded.back() == ' ') folded.pop_back();
  return folded;
}

struct DrawnPage {
  PageText text;
  GdkPixbuf* background = nullptr;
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
double DrawParagraph(cairo_t* cr, const std::string& text, const Style& style, double top) {
  if (text.empty()) return top + kLineHeight;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(style.font);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, static_cast<int>(kTextWidth * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoFontMetrics* metrics = pango_context_get_metrics(pango_layout_get_context(layout), font, nullptr);
  const double ascent = pango_font_metrics_get_ascent(metrics) / static_cast<double>(PANGO_SCALE);
  const double descent = pango_font_metrics_get_descent(metrics) / static_cast<double>(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  cairo_set_source_rgb(cr, style.red, style.green, style.blue);
  const int lines = pango_layout_get_line_count(layout);
  for (int i = 0; i < lines; ++i) {
    cairo_move_to(cr, kTextLeft, top + (kLineHeight - ascent - descent) / 2 + ascent);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, i));
    top += kLineHeight;
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  return top;
}

gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* page = static_cast<const DrawnPage*>(data);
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
  for (const std::string& line : page->text.lines) top = DrawParagraph(cr, line, kLine, top);
  return TRUE;
}

}  // namespace

PageText ReadPageText(std::string_view html) {
  const std::string lower = Lower(html);
  std::string_view content = ElementContent(html, lower, "td");
  if (content.empty()) content = ElementContent(html, lower, "body");
  if (content.empty()) content = html;

  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '<') {
      const std::size_t end = content.find('>', i);
      if (end == std::string_view::npos) break;
      const std::string tag = Lower(content.substr(i + 1, end - i - 1));
      if (tag == "br" || tag.starts_with("br ") || tag.starts_with("br/")) pieces.emplace_back();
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
    std::string piece = FoldSpaces(pieces[i]);
    if (i == 0) {
      text.title = std::move(piece);
    } else if (i == 1) {
      text.message = std::move(piece);
    } else {
      text.lines.push_back(std::move(piece));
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
  return area;
}

}  // namespace launcher::browser
