// Start-up reads and shutdown writes against a large settings file.
int main() { return 0; }
