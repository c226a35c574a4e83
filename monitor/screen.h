// The monitor's ncurses screen: a one-line status bar at the top, a boxed panel for each
// of the 12 lines, and a boxed, scrolling event log below them down to the bottom row.
//
// Panels are 6 rows by 20 columns, laid out left to right while a next panel still fits
// with room to spare and then on the next band of 6 rows: an 80-column terminal holds 4
// per band, a 100-column one 5. The log starts below the last band.
//
// The screen owns its windows. Constructing it takes over the terminal (initscr, raw,
// noecho); destroying it gives the terminal back (endwin), so every way out of the
// program, an exception included, restores the terminal. A window that does not fit on
// a small terminal is left out, and whatever would be drawn into it is skipped.
#pragma once

#include <array>
#include <vector>

typedef struct _win_st WINDOW;
class msg_logic_line_status;
class msg_logic_system_status;
class msg_log_msg;
class msg_usb_line_status;

struct panel_place {
    int row;
    int column;
};

// Where the 12 panels go on a terminal of the given width, and the row at which the
// event log begins.
struct screen_layout {
    std::array<panel_place, 12> panels;
    int log_row;
};
screen_layout lay_out(int columns);

class screen {
public:
    screen();
    ~screen();
    screen(const screen&) = delete;
    screen& operator=(const screen&) = delete;

    void show(const msg_logic_system_status& m);
    void show(const msg_usb_line_status& m);
    void show(const msg_logic_line_status& m);
    void show(const msg_log_msg& m);

private:
    WINDOW* panel(int line_id) const;

    WINDOW* m_status = nullptr;
    std::vector<WINDOW*> m_panels;
    WINDOW* m_log = nullptr;
};
