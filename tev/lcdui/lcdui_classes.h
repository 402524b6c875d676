// The lcdui classes whose fields the natives read, declared to the stand-in
// kit with the fields the natives use (the Java class library itself belongs
// to the real kit). Declarations last for the process; declaring again does
// nothing.
#pragma once

void TevLcduiClasses_declare();
