#include "monitor/screen.h"

#include "messaging/names.h"
#include "messaging/system_messages.h"

#include <ncurses.h>

#include <algorithm>

namespace {

constexpr int kPanelRows = 6;
constexpr int kPanelColumns = 20;
// More than the log window of any terminal shows; what is older is gone after a resize.
constexpr size_t kKeptLogLines = 500;

// A window that lies wholly on the terminal, or none: ncurses takes a size of 0 to mean
// "up to the edge", which would put text over the frame around it.
WINDOW* window_on_screen(int rows, int columns, int row, int column) {
    if (rows <= 0 || columns <= 0 || row < 0 || column < 0) return nullptr;
    if (row + rows > LINES || column + columns > COLS) return nullptr;
    return newwin(rows, columns, row, column);
}

// A boxed frame with a title; the frame stays on screen, the window is not kept.
void draw_frame(int rows, int columns, int row, int column, const char* title) {
    WINDOW* frame = window_on_screen(rows, columns, row, column);
    if (!frame) return;
    box(frame, 0, 0);
    mvwaddnstr(frame, 0, 3, title, std::max(0, columns - 4));  // the corner stays
    wrefresh(frame);
    delwin(frame);
}

// Text with an attribute switched on before it and off after it.
void put(WINDOW* w, const char* text, attr_t attribute) {
    wattron(w, attribute);
    waddstr(w, text);
    wattroff(w, attribute);
}

attr_t reverse_if(bool on) { return on ? A_REVERSE : A_NORMAL; }

const char* on_off(bool on) { return on ? "On " : "Off"; }

}  // namespace

screen_layout lay_out(int rows, int columns) {
    screen_layout layout{};
    int row = 1, column = 0;
    for (auto& place : layout.panels) {
        place = {row, column, row + kPanelRows <= rows && column + kPanelColumns <= columns};
        if (column + 2 * kPanelColumns - 1 < columns) {
            column += kPanelColumns;
        } else {
            column = 0;
            row += kPanelRows;
        }
    }
    if (column != 0) row += kPanelRows;
    layout.log_row = row;
    if (rows - row >= 3 && columns >= 3) {
        layout.log_rows = rows - row;
        layout.log_columns = columns;
    }
    return layout;
}

screen::screen() {
    initscr();
    raw();
    noecho();
    build();
}

screen::~screen() {
    tear_down();
    endwin();
}

void screen::build() {
    m_status = window_on_screen(1, COLS, 0, 0);
    if (m_status) wrefresh(m_status);

    const screen_layout layout = lay_out(LINES, COLS);
    for (size_t n = 0; n < layout.panels.size(); ++n) {
        const panel_place& place = layout.panels[n];
        if (!place.shown) {
            m_panels.push_back(nullptr);
            continue;
        }
        char title[16];
        snprintf(title, sizeof title, " Line %d ", static_cast<int>(n + 1));
        draw_frame(kPanelRows, kPanelColumns, place.row, place.column, title);
        m_panels.push_back(newwin(kPanelRows - 2, kPanelColumns - 2, place.row + 1, place.column + 1));
    }

    if (layout.log_rows > 0) {
        const int row = layout.log_row;
        draw_frame(layout.log_rows, layout.log_columns, row, 0, " Event Log ");
        m_log = window_on_screen(layout.log_rows - 2, layout.log_columns - 2, row + 1, 1);
        if (m_log) scrollok(m_log, TRUE);
    }
}

void screen::tear_down() {
    if (m_log) delwin(m_log);
    if (m_status) delwin(m_status);
    for (WINDOW* w : m_panels)
        if (w) delwin(w);
    m_log = m_status = nullptr;
    m_panels.clear();
}

void screen::resize(int rows, int columns) {
    tear_down();
    resizeterm(std::max(rows, 1), std::max(columns, 1));
    // The terminal's old contents are unknown after a resize: clear it all.
    werase(stdscr);
    clearok(stdscr, TRUE);
    wrefresh(stdscr);
    build();

    draw_status();
    for (int line = 0; line < static_cast<int>(m_hardware.size()); ++line) {
        draw_hardware(line);
        draw_logic(line);
    }
    if (m_log) {
        const size_t shown = std::min(m_log_lines.size(), static_cast<size_t>(getmaxy(m_log)));
        for (size_t i = m_log_lines.size() - shown; i < m_log_lines.size(); ++i) draw_log_line(m_log_lines[i]);
    }
}

WINDOW* screen::panel(int line_id) const {
    if (line_id < 0 || line_id >= static_cast<int>(m_panels.size())) return nullptr;
    return m_panels[line_id];
}

void screen::show(const msg_logic_system_status& m) {
    m_system = m;
    draw_status();
}

void screen::show(const msg_usb_line_status& m) {
    if (m.line_id < 0 || m.line_id >= static_cast<int>(m_hardware.size())) return;
    m_hardware[m.line_id] = m;
    draw_hardware(m.line_id);
}

void screen::show(const msg_logic_line_status& m) {
    if (m.line_id < 0 || m.line_id >= static_cast<int>(m_logic.size())) return;
    m_logic[m.line_id] = m;
    draw_logic(m.line_id);
}

void screen::show(const msg_log_msg& m) {
    m_log_lines.push_back(m.time + " " + m.ident + ": " + m.text);
    if (m_log_lines.size() > kKeptLogLines) m_log_lines.pop_front();
    draw_log_line(m_log_lines.back());
}

void screen::draw_status() {
    if (!m_status || !m_system) return;
    const msg_logic_system_status& m = *m_system;
    mvwprintw(m_status, 0, 0, " Lines: %2d  AA: %s  Aux1: %s  Aux2: %s  Busied Out: %s ", m.num_lines,
              on_off(m.aa_enabled), on_off(m.aux_0), on_off(m.aux_1), m.busied_out ? "Yes" : "No ");
    wrefresh(m_status);
}

void screen::draw_hardware(int line_id) {
    WINDOW* w = panel(line_id);
    if (!w || !m_hardware[line_id]) return;
    const msg_usb_line_status& m = *m_hardware[line_id];
    mvwprintw(w, 0, 1, "%16s", route_name(m.route));
    wmove(w, 1, 0);
    put(w, " hook ", reverse_if(m.off_hook));
    waddch(w, ' ');
    put(w, " installed ", reverse_if(m.installed));
    wmove(w, 2, 0);
    put(w, " loop ", reverse_if(m.loop_current));
    waddch(w, ' ');
    char ring[24];
    snprintf(ring, sizeof ring, " ring #%d ", m.ring_num);
    put(w, ring, reverse_if(m.ringing));
    wclrtoeol(w);  // a shorter ring count must not leave the tail of a longer one
    wrefresh(w);
}

void screen::draw_logic(int line_id) {
    WINDOW* w = panel(line_id);
    if (!w || !m_logic[line_id]) return;
    const msg_logic_line_status& m = *m_logic[line_id];
    wmove(w, 3, 0);
    put(w, " lock ", reverse_if(m.locked));
    waddch(w, ' ');
    put(w, " priority ", m.priority_override ? A_STANDOUT : reverse_if(m.priority));
    wrefresh(w);
}

// The window wraps a long line onto its next rows and scrolls; nothing leaves its box.
void screen::draw_log_line(const std::string& line) {
    if (!m_log) return;
    waddch(m_log, '\n');
    waddstr(m_log, line.c_str());
    wrefresh(m_log);
}
