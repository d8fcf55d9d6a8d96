// Linked with every object of one layer and the layers beneath it, and never run: the link is the check.
int main() { return 0; }
