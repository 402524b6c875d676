// The M3G Java classes as the VM kit declares them: each peer class with
// its handle field, the scene-graph and geometry classes as the library
// derives them, and Engine with its statics. The library's bytecode is not
// here: what plays its part (tests, the demo MIDlet) declares the classes
// before calling the natives.
#pragma once

// Declares the classes (declarations last for the process; a second call
// does nothing).
void M3gClasses_declare();
