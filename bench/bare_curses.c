/* The bare ncurses baseline of bench/input_latency.py: each key typed is drawn twice at one place
   of the screen and sent at once, with nothing else on the screen or in the loop. */
#include <curses.h>
#include <locale.h>

int main(void) {
    setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    curs_set(0);
    mvaddstr(0, 0, "bare ncurses ready");
    refresh();
    for (;;) {
        int c = getch();
        if (c == ERR) break;
        mvaddch(12, 10, (chtype)c);
        addch((chtype)c);
        refresh();
    }
    endwin();
    return 0;
}
