// The program of a room's layer check: it links every object of one room
// against the rooms below it alone, so a call that runs back up fails to link.
int main() { return 0; }
