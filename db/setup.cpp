// Setup tool: creates a new database with the schema and a first user.
int main() { return 0; }
