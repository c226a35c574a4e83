#include "monitor/screen.h"

#include "messaging/hardware_messages.h"
#include "messaging/logic_messages.h"
#include "messaging/names.h"
#include "messaging/system_messages.h"

#include <ncurses.h>

namespace {

constexpr int kPanelRows = 6;
constexpr int kPanelColumns = 20;

// A boxed frame with a title; the frame stays on screen, the window is not kept.
void draw_frame(int rows, int columns, int row, int column, const char* title) {
    WINDOW* frame = newwin(rows, columns, row, column);
    if (!frame) return;
    box(frame, 0, 0);
    mvwaddstr(frame, 0, 3, title);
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

screen_layout lay_out(int columns) {
    screen_layout layout{};
    int row = 1, column = 0;
    for (auto& place : layout.panels) {
        place = {row, column};
        if (column + 2 * kPanelColumns - 1 < columns) {
            column += kPanelColumns;
        } else {
            column = 0;
            row += kPanelRows;
        }
    }
    if (column != 0) row += kPanelRows;
    layout.log_row = row;
    return layout;
}

screen::screen() {
    initscr();
    raw();
    noecho();

    m_status = newwin(1, COLS, 0, 0);
    if (m_status) wrefresh(m_status);

    const screen_layout layout = lay_out(COLS);
    for (size_t n = 0; n < layout.panels.size(); ++n) {
        const panel_place& place = layout.panels[n];
        char title[16];
        snprintf(title, sizeof title, " Line %d ", static_cast<int>(n + 1));
        draw_frame(kPanelRows, kPanelColumns, place.row, place.column, title);
        m_panels.push_back(newwin(kPanelRows - 2, kPanelColumns - 2, place.row + 1, place.column + 1));
    }

    const int row = layout.log_row;
    draw_frame(LINES - row, COLS, row, 0, " Event Log ");
    m_log = newwin(LINES - row - 2, COLS - 2, row + 1, 1);
    if (m_log) scrollok(m_log, TRUE);
}

screen::~screen() {
    if (m_log) delwin(m_log);
    if (m_status) delwin(m_status);
    for (WINDOW* w : m_panels)
        if (w) delwin(w);
    endwin();
}

WINDOW* screen::panel(int line_id) const {
    if (line_id < 0 || line_id >= static_cast<int>(m_panels.size())) return nullptr;
    return m_panels[line_id];
}

void screen::show(const msg_logic_system_status& m) {
    if (!m_status) return;
    mvwprintw(m_status, 0, 0, " Lines: %2d  AA: %s  Aux1: %s  Aux2: %s  Busied Out: %s ", m.num_lines,
              on_off(m.aa_enabled), on_off(m.aux_0), on_off(m.aux_1), m.busied_out ? "Yes" : "No ");
    wrefresh(m_status);
}

void screen::show(const msg_usb_line_status& m) {
    WINDOW* w = panel(m.line_id);
    if (!w) return;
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

void screen::show(const msg_logic_line_status& m) {
    WINDOW* w = panel(m.line_id);
    if (!w) return;
    wmove(w, 3, 0);
    put(w, " lock ", reverse_if(m.locked));
    waddch(w, ' ');
    put(w, " priority ", m.priority_override ? A_STANDOUT : reverse_if(m.priority));
    wrefresh(w);
}

void screen::show(const msg_log_msg& m) {
    if (!m_log) return;
    wprintw(m_log, "\n%s %s: %s", m.time.c_str(), m.ident.c_str(), m.text.c_str());
    wrefresh(m_log);
}
