import { useEffect, useState } from "react";
import { WriteBack, type WriteBackTarget } from "./writeBack";

// One write-back per mounted editor, flushed when the editor unmounts.
export function useWriteBack(fileId: number, onChange: WriteBackTarget, delayMs: number): WriteBack {
  const [writeBack] = useState(() => new WriteBack(fileId, onChange, delayMs));
  writeBack.target = onChange;
  useEffect(() => () => writeBack.flush(), [writeBack]);
  return writeBack;
}
